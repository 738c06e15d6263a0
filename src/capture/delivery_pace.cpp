#include "capture/delivery_pace.h"

#include <algorithm>

DeliveryPaceLimits scaled_pace_limits(double time_scale) {
    DeliveryPaceLimits limits;
    limits.burst *= time_scale;
    return limits;
}

DeliveryPace start_delivery_pace(double nominal_rate, DeliveryPaceLimits limits,
                                 DeliveryPace::Clock::time_point now) {
    return DeliveryPace{nominal_rate, limits, nominal_rate * limits.burst.count(), now};
}

bool delivery_within_pace(DeliveryPace& pace, uint64_t frames,
                          DeliveryPace::Clock::time_point now) {
    const double capacity = pace.nominal_rate * pace.limits.burst.count();
    const double elapsed = std::max(0.0, std::chrono::duration<double>(now - pace.last).count());
    pace.last = now;
    pace.allowance = std::min(
        capacity, pace.allowance + elapsed * pace.nominal_rate * pace.limits.max_rate_factor);
    pace.allowance -= static_cast<double>(frames);
    return pace.allowance >= 0;
}
