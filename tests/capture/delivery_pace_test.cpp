#include "capture/delivery_pace.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace std::chrono_literals;
using Clock = DeliveryPace::Clock;

constexpr double kRate = 48000;
constexpr uint64_t kPeriod = 1024;

// Feeds periods of a source whose clock runs at `pace` times the nominal rate
// for `length` of simulated time; the time into the run at which the guard
// gave up, if it did.
std::optional<double> first_refusal(double pace, std::chrono::duration<double> length,
                                    DeliveryPaceLimits limits = {}) {
    const auto start = Clock::time_point{};
    DeliveryPace guard = start_delivery_pace(kRate, limits, start);
    const double period_seconds = kPeriod / (kRate * pace);
    const auto periods = static_cast<uint64_t>(length.count() / period_seconds);
    for (uint64_t i = 1; i <= periods; ++i) {
        const double at = i * period_seconds;
        const auto now =
            start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(at));
        if (!delivery_within_pace(guard, kPeriod, now)) return at;
    }
    return std::nullopt;
}

TEST(DeliveryPace, ClocksOffByAFewPercentAreNeverRefused) {
    const double paces[] = {1.00005, 0.99995, 1.05, 0.95, 1.4};
    for (double pace : paces) {
        EXPECT_EQ(first_refusal(pace, 24h), std::nullopt) << pace;
    }
}

TEST(DeliveryPace, SourceWithoutAClockIsRefusedWithinTheBurst) {
    struct Case {
        double pace;
        double refused_after_at_most;  // seconds of wall-clock time
    };
    // The 2 s burst runs out at (pace - 1.5) times the nominal rate.
    const Case cases[] = {{1000, 0.01}, {50, 0.05}, {2, 4.1}};
    for (const Case& c : cases) {
        std::optional<double> refused = first_refusal(c.pace, 1h);
        ASSERT_TRUE(refused) << c.pace;
        EXPECT_LE(*refused, c.refused_after_at_most) << c.pace;
    }
    // The time scale shortens the burst for tests.
    std::optional<double> scaled = first_refusal(2, 1h, scaled_pace_limits(0.1));
    ASSERT_TRUE(scaled);
    EXPECT_LE(*scaled, 0.41);
}

TEST(DeliveryPace, CatchingUpAfterAStallIsNoRefusal) {
    const auto start = Clock::time_point{};
    DeliveryPace guard = start_delivery_pace(kRate, {}, start);
    // Nothing for 1.5 s, then all of it at once, then the normal pace again.
    auto now = start + 1500ms;
    EXPECT_TRUE(delivery_within_pace(guard, static_cast<uint64_t>(1.5 * kRate), now));
    for (int i = 0; i < 1000; ++i) {
        now += std::chrono::microseconds(21333);
        EXPECT_TRUE(delivery_within_pace(guard, kPeriod, now)) << i;
    }
    // A restart gives the full allowance back.
    guard = start_delivery_pace(kRate, {}, now);
    EXPECT_TRUE(delivery_within_pace(guard, static_cast<uint64_t>(1.9 * kRate), now));
    EXPECT_FALSE(delivery_within_pace(guard, static_cast<uint64_t>(0.2 * kRate), now));
}

}  // namespace
