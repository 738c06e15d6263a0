#include "capture/delivery_pace.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace std::chrono_literals;
using Clock = DeliveryPace::Clock;

constexpr double kRate = 48000;
constexpr uint64_t kPeriod = 1024;
constexpr uint64_t kBuffer = 4 * kPeriod;

Clock::time_point at(std::chrono::duration<double> since_start) {
    return Clock::time_point{} + std::chrono::duration_cast<Clock::duration>(since_start);
}

// What a source delivered in periods, and what the judge made of it.
struct Outcome {
    uint64_t passed_on = 0;
    uint64_t dropped = 0;
    std::optional<double> lost_at;  // seconds into the run
};

// Periods of a source whose clock runs at `pace` times the nominal rate, for
// `length` of simulated time.
Outcome deliver_at_pace(double pace, std::chrono::duration<double> length,
                        uint64_t buffer = kBuffer, double rate = kRate, uint64_t period = kPeriod) {
    DeliveryPace judge = start_delivery_pace(rate, buffer, at(0s));
    const double period_seconds = period / (rate * pace);
    const auto periods = static_cast<uint64_t>(length.count() / period_seconds);
    Outcome outcome;
    for (uint64_t i = 1; i <= periods; ++i) {
        const double now = i * period_seconds;
        switch (judge_delivery(judge, period, at(std::chrono::duration<double>(now)))) {
            case Delivery::pass_on:
                outcome.passed_on += period;
                break;
            case Delivery::drop:
                outcome.dropped += period;
                break;
            case Delivery::source_lost:
                outcome.lost_at = now;
                return outcome;
        }
    }
    return outcome;
}

TEST(DeliveryPace, ClocksOffByAFewPercentPassEveryFrameFromTheStart) {
    const double paces[] = {1.00005, 0.99995, 1.05, 0.95, 1.4};
    for (double pace : paces) {
        Outcome outcome = deliver_at_pace(pace, 24h);
        EXPECT_EQ(outcome.lost_at, std::nullopt) << pace;
        EXPECT_EQ(outcome.dropped, 0u) << pace;
    }
}

TEST(DeliveryPace, SourceWithoutAClockIsLostWithoutPassingAnythingOn) {
    // It delivers faster than any clock from the start: everything is dropped
    // until the start's backlog is used up, after 2 s of audio.
    const double paces[] = {1000, 50, 2};
    for (double pace : paces) {
        Outcome outcome = deliver_at_pace(pace, 1h);
        ASSERT_TRUE(outcome.lost_at) << pace;
        EXPECT_LE(*outcome.lost_at, 2.1 / pace) << pace;
        EXPECT_EQ(outcome.passed_on, 0u) << pace;
    }
}

TEST(DeliveryPace, WhatQueuedBeforeTheStartIsDroppedThenThePaceCounts) {
    DeliveryPace judge = start_delivery_pace(kRate, kBuffer, at(0s));
    // A pipe source that held a third of a second of audio when the stream started.
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(judge_delivery(judge, kPeriod, at(std::chrono::microseconds(10 * i))),
                  Delivery::drop);
    }
    auto now = at(1ms);
    for (int i = 0; i < 1000; ++i) {
        now += std::chrono::microseconds(21333);
        ASSERT_NE(judge_delivery(judge, kPeriod, now), Delivery::source_lost) << i;
    }
    EXPECT_TRUE(judge.paced);
}

TEST(DeliveryPace, BurstAfterAStallIsBoundedByTheDevicesBuffer) {
    struct Case {
        double rate;
        uint64_t period;
        uint64_t buffer;
        std::chrono::duration<double> stall;
        bool lost;
    };
    const Case cases[] = {
        // 4 s of buffer at 16 kHz: a 3 s stall hands over 3 s at once, as the card can.
        {16000, 16384, 4 * 16384, 3s, false},
        {48000, kPeriod, kBuffer, 80ms, false},
        // More than the buffer holds at once: no card can deliver that.
        {48000, kPeriod, kBuffer, 200ms, true},
    };
    for (const Case& c : cases) {
        DeliveryPace judge = start_delivery_pace(c.rate, c.buffer, at(0s));
        const std::chrono::duration<double> period_time(c.period / c.rate);
        std::chrono::duration<double> now(0);
        for (int i = 0; i < 20; ++i) {
            now += period_time;
            ASSERT_EQ(judge_delivery(judge, c.period, at(now)), Delivery::pass_on);
        }
        now += c.stall;
        const auto queued = static_cast<uint64_t>(c.stall.count() * c.rate);
        bool lost = false;
        for (uint64_t frames = 0; frames < queued && !lost; frames += c.period) {
            now += 10us;
            lost = judge_delivery(judge, c.period, at(now)) == Delivery::source_lost;
        }
        EXPECT_EQ(lost, c.lost) << c.rate << " Hz, stall " << c.stall.count() << " s";
    }
}

TEST(DeliveryPace, StallLimitIsAFewPeriodsAndAtLeastASecond) {
    EXPECT_EQ(stall_limit(48000, 1024), 1s);
    EXPECT_EQ(stall_limit(16000, 16384), std::chrono::nanoseconds(4096000000));
}

}  // namespace
