/*
 * Drives Qt animations from a test-controlled clock. Construction installs it as the animation
 * driver and destruction removes it. Time moves only when frame() adds kFrameMs, and each step
 * ticks the animations through advance().
 */
#include "animation_clock.h"

#include <QCoreApplication>
#include <QTest>

AnimationClock::AnimationClock() { install(); }

AnimationClock::~AnimationClock() { uninstall(); }

// Qt measures from the moment it last started the driver.
qint64 AnimationClock::elapsed() const { return now_ms_ - started_at_ms_; }

// Marks where elapsed() counts from, because Qt reads the time relative to the driver's start.
void AnimationClock::start() {
    started_at_ms_ = now_ms_;
    QAnimationDriver::start();
}

void AnimationClock::frame() {
    now_ms_ += kFrameMs;
    advance();
}

// Steps whole frames. A span that is not a multiple of kFrameMs rounds up to one more frame.
void AnimationClock::advance_by(int ms) {
    for (int moved = 0; moved < ms; moved += kFrameMs) {
        QCoreApplication::processEvents();
        frame();
    }
}

// The bound is wall-clock time, not clock time. Each pass handles events, sleeps 1 ms and steps
// one frame. Running out reports what was awaited.
testing::AssertionResult AnimationClock::advance_until(const std::function<bool()>& condition,
                                                       std::string_view what,
                                                       std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return wait_ran_out(what, bound);
        QCoreApplication::processEvents();
        QTest::qSleep(1);
        frame();
    }
    return testing::AssertionSuccess();
}
