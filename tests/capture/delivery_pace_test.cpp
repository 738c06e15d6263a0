#include "capture/delivery_pace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <random>

namespace {

using namespace std::chrono_literals;
using Seconds = std::chrono::duration<double>;

constexpr double kRate = 48000;
constexpr uint64_t kPeriod = 1024;
constexpr uint64_t kBuffer = 4 * kPeriod;

PaceClock::time_point at(double seconds) {
    return PaceClock::time_point{} +
           std::chrono::duration_cast<PaceClock::duration>(Seconds(seconds));
}

// A capture device as the judge sees it.
struct Source {
    // How fast its clock runs against ours; 0: no clock, it has whatever is read.
    double pace = 1;
    uint64_t buffer = kBuffer;
    uint64_t period = kPeriod;
    double rate = kRate;
    // Frames it already holds when it starts (a prebuffering plugin).
    uint64_t backlog = 0;
    // Seconds after which its clock stops and it has whatever is read (a file that ended).
    std::optional<double> clock_ends_at;
};

// How long the reader is held before its next look, on top of waiting for a
// period: the machine's load. Called once a look, with the look's number.
using Hold = std::function<double(uint64_t look, std::mt19937& random)>;

Hold no_hold() {
    return [](uint64_t, std::mt19937&) { return 0.0; };
}

// Held for `seconds` before every `every`-th look.
Hold held(double seconds, uint64_t every) {
    return [seconds, every](uint64_t look, std::mt19937&) {
        return look % every == 0 ? seconds : 0.0;
    };
}

// Held for a random time between the two before every `every`-th look.
Hold held_between(double shortest, double longest, uint64_t every) {
    return [=](uint64_t look, std::mt19937& random) {
        if (look % every != 0) return 0.0;
        return std::uniform_real_distribution<double>(shortest, longest)(random);
    };
}

struct Outcome {
    uint64_t passed_on = 0;
    uint64_t dropped = 0;
    int overruns = 0;
    std::optional<double> first_audio_at;
    std::optional<double> lost_at;
};

// A reader that waits for a period, is held as `hold` says, looks at the
// device's position and reads up to a period, for `length` of simulated time.
Outcome simulate(const Source& source, Seconds length, const Hold& hold) {
    constexpr double kLookTakes = 5e-6;
    std::mt19937 random(7);
    DeliveryPace pace = start_delivery_pace(source.rate, source.period, source.buffer, at(0));
    Outcome outcome;
    uint64_t looks = 0;
    double now = 0;
    double started = 0;     // the device's last start
    uint64_t read = 0;      // frames read since then
    uint64_t captured = 0;  // frames the device has since then
    auto clocked = [&](double t) {
        return source.pace > 0 && (!source.clock_ends_at || t < *source.clock_ends_at);
    };
    while (now < length.count()) {
        // Only the first start finds a backlog.
        const uint64_t backlog = outcome.overruns == 0 ? source.backlog : 0;
        if (clocked(now) && captured < read + source.period) {
            // Waits for the device to have a period.
            const double due =
                static_cast<double>(read + source.period) - static_cast<double>(backlog);
            now = std::max(now, started + due / (source.rate * source.pace));
        }
        now += hold(++looks, random);
        if (clocked(now)) {
            // The device's position moves in whole periods, as with period interrupts.
            const auto frames = static_cast<uint64_t>((now - started) * source.rate * source.pace) /
                                source.period * source.period;
            captured = std::max(captured, backlog + frames);
            if (captured - read >= source.buffer) {
                ++outcome.overruns;
                started = now;
                read = captured = 0;
                restart_delivery_pace(pace, at(now));
                continue;
            }
        } else {
            captured = read + source.buffer;
        }
        const PositionLook look{at(now), at(now + kLookTakes), captured};
        now += kLookTakes;
        const PaceVerdict verdict = judge_position(pace, look);
        if (verdict == PaceVerdict::too_fast) {
            outcome.lost_at = now;
            return outcome;
        }
        const uint64_t frames = std::min(captured - read, source.period);
        read += frames;
        if (verdict == PaceVerdict::running) {
            if (!outcome.first_audio_at) outcome.first_audio_at = now;
            outcome.passed_on += frames;
        } else {
            outcome.dropped += frames;
        }
    }
    return outcome;
}

TEST(DeliveryPace, CardsShowTheirClockAndAreNeverLostHoweverLateTheReaderLooks) {
    struct Case {
        const char* what;
        Source source;
        Seconds length;
        Hold hold;
    };
    const Case cases[] = {
        {"exact clock", {}, 24h, no_hold()},
        {"50 ppm fast", {1.00005}, 24h, no_hold()},
        {"50 ppm slow", {0.99995}, 24h, no_hold()},
        {"5 % fast", {1.05}, 1h, no_hold()},
        {"5 % slow", {0.95}, 1h, no_hold()},
        // Held back by a busy machine, a few times a second: by up to the
        // buffer, or longer, which overruns; whatever the position shows then
        // is the card's.
        {"held up to a buffer", {}, 1h, held_between(0, 0.085, 3)},
        {"held 20 to 200 ms", {}, 1h, held_between(0.02, 0.2, 10)},
        {"5 % fast, held 20 to 200 ms", {1.05}, 1h, held_between(0.02, 0.2, 10)},
        {"period 256, held 20 to 200 ms", {1, 1024, 256}, 1h, held_between(0.02, 0.2, 40)},
        {"held for seconds", {}, 10min, held_between(1, 3, 200)},
        // 4 s of buffer at 16 kHz: a 3 s hold hands over 3 s at once, as the card can.
        {"16 kHz, 4 s buffer, held 3 s", {1, 4 * 16384, 16384, 16000}, 10min, held(3, 5)},
    };
    for (const Case& c : cases) {
        const Outcome outcome = simulate(c.source, c.length, c.hold);
        EXPECT_EQ(outcome.lost_at, std::nullopt) << c.what;
        ASSERT_TRUE(outcome.first_audio_at) << c.what;
        // Only what came before the clock was shown is not audio.
        EXPECT_LT(*outcome.first_audio_at, 10.0) << c.what;
        EXPECT_LE(outcome.dropped,
                  static_cast<uint64_t>(*outcome.first_audio_at * c.source.rate * 1.1))
            << c.what;
    }
}

TEST(DeliveryPace, SourceWithoutAClockNeverCountsAsAudioHoweverTheReaderIsHeld) {
    struct Case {
        const char* what;
        Hold hold;
    };
    // The capture thread preempted for a while, as a busy machine does: after a
    // slice of running (the scheduler gives at least about a millisecond, some
    // 200 looks at a device that is always ready), or even before every read. A
    // source that has whatever is read runs ahead of any clock, or, read by a
    // thread that is held back before every read, falls behind it.
    constexpr uint64_t kLooksInASlice = 200;
    const Case cases[] = {
        {"read freely", no_hold()},
        {"held 15 ms after each slice", held(0.015, kLooksInASlice)},
        {"held 0 to 200 ms after each slice", held_between(0, 0.2, kLooksInASlice)},
        {"held 15 ms before every read", held(0.015, 1)},
        {"held 1 to 30 ms before every read", held_between(0.001, 0.03, 1)},
        {"held 200 ms before every read", held(0.2, 1)},
    };
    for (const Case& c : cases) {
        Source null_device;
        null_device.pace = 0;
        const Outcome outcome = simulate(null_device, 10min, c.hold);
        EXPECT_EQ(outcome.passed_on, 0u) << c.what;
    }
    // Read as fast as it goes, it is lost within the start's backlog of two
    // seconds of audio.
    Source null_device;
    null_device.pace = 0;
    const Outcome outcome = simulate(null_device, 10min, no_hold());
    ASSERT_TRUE(outcome.lost_at);
    EXPECT_LE(outcome.dropped, static_cast<uint64_t>(2 * kRate + kBuffer + kPeriod));
}

TEST(DeliveryPace, WhatWasQueuedBeforeTheStartIsDroppedThenThePaceCounts) {
    // A plugin that held a third of a second when the stream started.
    Source prebuffered;
    prebuffered.backlog = 16 * kPeriod;
    prebuffered.buffer = 64 * kPeriod;
    const Outcome outcome = simulate(prebuffered, 1h, no_hold());
    EXPECT_EQ(outcome.lost_at, std::nullopt);
    ASSERT_TRUE(outcome.first_audio_at);
    EXPECT_GE(outcome.dropped, prebuffered.backlog);
    EXPECT_LT(*outcome.first_audio_at, 5.0);
}

TEST(DeliveryPace, SourceWhoseClockEndsAfterHoursIsLostAtOnce) {
    // A file that played at its pace and has ended: only the recent span counts.
    Source file;
    file.clock_ends_at = 3 * 3600.0;
    const Outcome outcome = simulate(file, 4h, held_between(0, 0.05, 10));
    ASSERT_TRUE(outcome.lost_at);
    EXPECT_LT(*outcome.lost_at - *file.clock_ends_at, 0.1);
}

TEST(DeliveryPace, StallLimitIsAFewPeriodsAndAtLeastASecond) {
    EXPECT_EQ(stall_limit(48000, 1024), 1s);
    EXPECT_EQ(stall_limit(16000, 16384), std::chrono::nanoseconds(4096000000));
}

}  // namespace
