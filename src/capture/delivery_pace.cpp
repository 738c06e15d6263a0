#include "capture/delivery_pace.h"

#include <algorithm>

namespace {

constexpr double kStallPeriods = 4;
constexpr std::chrono::seconds kShortestStall{1};

}  // namespace

DeliveryPace start_delivery_pace(double nominal_rate, uint64_t buffer_frames,
                                 DeliveryPace::Clock::time_point now) {
    DeliveryPace pace;
    pace.nominal_rate = nominal_rate;
    pace.capacity = static_cast<double>(buffer_frames);
    pace.last = now;
    return pace;
}

Delivery judge_delivery(DeliveryPace& pace, uint64_t frames, DeliveryPace::Clock::time_point now) {
    const double elapsed = std::max(0.0, std::chrono::duration<double>(now - pace.last).count());
    pace.last = now;
    pace.allowance =
        std::min(pace.capacity, pace.allowance + elapsed * pace.nominal_rate * kMaxRateFactor);
    const auto delivered = static_cast<double>(frames);
    if (delivered <= pace.allowance) {
        pace.allowance -= delivered;
        pace.paced = true;
        return Delivery::pass_on;
    }
    if (pace.paced) return Delivery::source_lost;
    pace.allowance = 0;
    pace.dropped += delivered;
    const double backlog = std::max(
        pace.capacity, pace.nominal_rate * std::chrono::duration<double>(kStartBacklog).count());
    return pace.dropped > backlog ? Delivery::source_lost : Delivery::drop;
}

std::chrono::nanoseconds stall_limit(double nominal_rate, uint64_t period_frames) {
    const std::chrono::duration<double> periods(kStallPeriods * static_cast<double>(period_frames) /
                                                nominal_rate);
    return std::max<std::chrono::nanoseconds>(
        kShortestStall, std::chrono::duration_cast<std::chrono::nanoseconds>(periods));
}
