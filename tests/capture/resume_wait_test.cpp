/*
 * Drives wait_for_resume with a scripted driver: a lambda returns the next answer from a list, and
 * an eventfd carries the stop request. The first test checks that the wait keeps asking while the
 * answer is -EAGAIN and stops at the first other answer, with 0 giving resumed and an error giving
 * not_resumed. The second checks that a driver answering -EAGAIN forever gives way once the
 * eventfd is signalled.
 */
#include "capture/resume_wait.h"

#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "core/file_descriptor.h"

namespace {

using namespace std::chrono_literals;

TEST(ResumeWait, AsksUntilTheDriverAnswersAndTellsWhetherItResumed) {
    struct Case {
        std::vector<int> answers;  // the driver's answers in turn
        ResumeOutcome expected;
    };
    const Case cases[] = {
        {{0}, ResumeOutcome::resumed},
        {{-EAGAIN, -EAGAIN, -EAGAIN, 0}, ResumeOutcome::resumed},
        // No resume support, or the device went while it slept: started afresh.
        {{-ENOSYS}, ResumeOutcome::not_resumed},
        {{-EAGAIN, -EIO}, ResumeOutcome::not_resumed},
    };
    for (const Case& c : cases) {
        FileDescriptor stop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        size_t asked = 0;
        // at() throws if the wait asks past the end of the script, and the count check below shows
        // that it asked for every answer.
        EXPECT_EQ(wait_for_resume([&] { return c.answers.at(asked++); }, stop.get()), c.expected)
            << ::testing::PrintToString(c.answers);
        EXPECT_EQ(asked, c.answers.size()) << ::testing::PrintToString(c.answers);
    }
}

TEST(ResumeWait, DriverThatNeverResumesGivesWayToTheStopRequest) {
    FileDescriptor stop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    std::atomic<int> asked{0};
    auto waiting = std::async(std::launch::async, [&] {
        return wait_for_resume([&] { return ++asked, -EAGAIN; }, stop.get());
    });
    // The pause lets the wait start asking before the stop arrives, so the stop lands during the
    // wait rather than before it.
    std::this_thread::sleep_for(50ms);
    const uint64_t one = 1;
    // Adding 1 to the eventfd counter makes it readable, and that is the stop the wait must notice
    // between questions.
    ASSERT_EQ(::write(stop.get(), &one, sizeof one), static_cast<ssize_t>(sizeof one));
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready)
        << "still waiting for the driver 10 s after the stop request";
    EXPECT_EQ(waiting.get(), ResumeOutcome::stop_requested);
    EXPECT_GT(asked, 0);
}

}  // namespace
