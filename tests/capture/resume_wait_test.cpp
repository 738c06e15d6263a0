#include "capture/resume_wait.h"

#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <thread>

#include "core/file_descriptor.h"

namespace {

using namespace std::chrono_literals;

TEST(ResumeWait, AsksUntilTheDriverResumes) {
    FileDescriptor stop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    int asked = 0;
    EXPECT_FALSE(wait_for_resume([&] { return ++asked < 4 ? -EAGAIN : 0; }, stop.get()));
    EXPECT_EQ(asked, 4);
}

TEST(ResumeWait, DriverThatNeverResumesGivesWayToTheStopRequest) {
    FileDescriptor stop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    std::atomic<int> asked{0};
    auto waiting = std::async(std::launch::async, [&] {
        return wait_for_resume([&] { return ++asked, -EAGAIN; }, stop.get());
    });
    std::this_thread::sleep_for(50ms);
    const uint64_t one = 1;
    ASSERT_EQ(::write(stop.get(), &one, sizeof one), static_cast<ssize_t>(sizeof one));
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready)
        << "still waiting for the driver 10 s after the stop request";
    EXPECT_TRUE(waiting.get());
    EXPECT_GT(asked, 0);
}

}  // namespace
