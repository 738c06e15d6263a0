#include "capture/delivery_pace.h"

#include <algorithm>

namespace {

constexpr double kStallPeriods = 4;
constexpr std::chrono::seconds kShortestStall{1};

double seconds_between(PaceClock::time_point from, PaceClock::time_point to) {
    return std::max(0.0, std::chrono::duration<double>(to - from).count());
}

// Frames the device is ahead of the most its clock can have given since the
// reference; negative while it is within the bound.
double frames_ahead(const DeliveryPace& pace, const PositionLook& look) {
    const double most =
        pace.nominal_rate * kMaxRateFactor * seconds_between(pace.reference_time, look.after) +
        pace.buffer_frames;
    return static_cast<double>(look.position) - static_cast<double>(pace.reference_position) - most;
}

// Whether the device moved on at least as far as the slowest clock would have
// since `first`: a source that moves only as far as a held-back reader reads it
// falls behind.
bool kept_up_since(const DeliveryPace& pace, const PositionLook& first, const PositionLook& look) {
    const double least =
        pace.nominal_rate / kMaxRateFactor * seconds_between(first.after, look.before) -
        pace.buffer_frames;
    return static_cast<double>(look.position) - static_cast<double>(first.position) >= least;
}

void move_reference(DeliveryPace& pace, const PositionLook& look) {
    // The position was asked after `before`, so it is at least where the device
    // was then: later bounds counted from here can only be wider.
    pace.reference_time = look.before;
    pace.reference_position = look.position;
}

PaceVerdict judge_while_proving(DeliveryPace& pace, const PositionLook& look) {
    const double ahead = frames_ahead(pace, look);
    const double backlog =
        std::max(pace.buffer_frames,
                 pace.nominal_rate * std::chrono::duration<double>(kStartBacklog).count());
    if (ahead > backlog) return PaceVerdict::too_fast;
    if (ahead > 0) {
        pace.in_bound_since.reset();
        return PaceVerdict::proving;
    }
    if (!pace.in_bound_since) {
        pace.in_bound_since = look;
        return PaceVerdict::proving;
    }
    if (look.before - pace.in_bound_since->after < pace.proof_span) return PaceVerdict::proving;
    if (!kept_up_since(pace, *pace.in_bound_since, look) ||
        look.position <= pace.in_bound_since->position) {
        // Held back or stalled: the span starts again from here.
        pace.in_bound_since = look;
        return PaceVerdict::proving;
    }
    pace.proven = true;
    pace.in_bound_since.reset();
    move_reference(pace, look);
    return PaceVerdict::running;
}

}  // namespace

DeliveryPace start_delivery_pace(double nominal_rate, uint64_t period_frames,
                                 uint64_t buffer_frames, PaceClock::time_point started) {
    DeliveryPace pace;
    pace.nominal_rate = nominal_rate;
    pace.buffer_frames = static_cast<double>(std::max(buffer_frames, period_frames));
    const std::chrono::duration<double> two_buffers(2 * pace.buffer_frames / nominal_rate);
    pace.proof_span = std::clamp<std::chrono::nanoseconds>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(two_buffers), kShortestProof,
        kLongestProof);
    restart_delivery_pace(pace, started);
    return pace;
}

void restart_delivery_pace(DeliveryPace& pace, PaceClock::time_point started) {
    pace.reference_time = started;
    pace.reference_position = 0;
    pace.in_bound_since.reset();
}

PaceVerdict judge_position(DeliveryPace& pace, const PositionLook& look) {
    if (!pace.proven) return judge_while_proving(pace, look);
    if (frames_ahead(pace, look) > 0) return PaceVerdict::too_fast;
    if (look.before - pace.reference_time >= kPaceWindow) move_reference(pace, look);
    return PaceVerdict::running;
}

std::chrono::nanoseconds stall_limit(double nominal_rate, uint64_t period_frames) {
    const std::chrono::duration<double> periods(kStallPeriods * static_cast<double>(period_frames) /
                                                nominal_rate);
    return std::max<std::chrono::nanoseconds>(
        kShortestStall, std::chrono::duration_cast<std::chrono::nanoseconds>(periods));
}
