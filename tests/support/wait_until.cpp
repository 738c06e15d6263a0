/*
 * Polls a condition until it holds or a deadline on the steady clock passes, and words the failure
 * with the time waited.
 */
#include "wait_until.h"

#include <thread>

testing::AssertionResult wait_until(const std::function<bool()>& condition, std::string_view what,
                                    std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        if (condition()) return testing::AssertionSuccess();
        if (std::chrono::steady_clock::now() >= deadline) return wait_ran_out(what, bound);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

testing::AssertionResult wait_ran_out(std::string_view what, std::chrono::milliseconds bound) {
    // Whole tenths of a second, cut and not rounded: 30000 ms gives 300, printed as 30.0; 1250 ms
    // prints 1.2.
    const auto tenths = bound.count() / 100;
    return testing::AssertionFailure()
           << "waited " << tenths / 10 << "." << tenths % 10 << " s for " << what << " in vain";
}
