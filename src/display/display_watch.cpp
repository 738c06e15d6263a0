/*
 * Polls the display choice at a fixed period until it no longer waits for a display, or until a
 * stop is requested.
 */
#include "display/display_watch.h"

#include <condition_variable>
#include <mutex>

std::optional<DisplayChoice> wait_for_display(const DisplayEnvironment& environment,
                                              const std::filesystem::path& sys_root,
                                              const std::filesystem::path& dev_root,
                                              const DeviceProbe& probe,
                                              const std::vector<FailedDisplay>& failed,
                                              std::chrono::milliseconds period,
                                              std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    while (!stop.stop_requested()) {
        DisplayChoice choice = choose_display(environment, sys_root, dev_root, probe, failed);
        if (!choice.waits_for_display) return choice;
        // The predicate is always false, so only the period running out or a stop request ends the
        // wait; the loop condition then checks for the stop.
        wake.wait_for(lock, stop, period, [] { return false; });
    }
    return std::nullopt;
}
