#pragma once

#include <gtest/gtest.h>

#include <QAnimationDriver>
#include <chrono>
#include <functional>
#include <string_view>

#include "wait_until.h"

// While alive, Qt Quick's animations (a flick running out, a Timer in QML) move
// on only when the test advances this clock, so a test can act at a given
// moment of a movement however slowly the machine draws. Between two advances
// no animation step runs, whatever time passes. Qt hands a Timer that runs
// alone, with no animation beside it, to a timer of the wall clock; a wait for
// its end goes through advance_until, which lets real time pass as well.
class AnimationClock : public QAnimationDriver {
  public:
    // Every advance is one frame of this length.
    static constexpr int kFrameMs = 16;

    AnimationClock();
    ~AnimationClock() override;
    AnimationClock(const AnimationClock&) = delete;
    AnimationClock& operator=(const AnimationClock&) = delete;

    qint64 elapsed() const override;

    // Moves the clock on by at least `ms`, frame by frame, with pending events
    // running before each frame.
    void advance_by(int ms);
    // Frame by frame, with pending events and a millisecond of real time before
    // each, until `condition` holds; it is looked at right after each frame, so
    // the test acts in the frame that brought it about, before any event runs.
    [[nodiscard]] testing::AssertionResult advance_until(
        const std::function<bool()>& condition, std::string_view what,
        std::chrono::milliseconds bound = kWaitBound);

  protected:
    void start() override;

  private:
    void frame();

    qint64 now_ms_ = 0;
    qint64 started_at_ms_ = 0;
};
