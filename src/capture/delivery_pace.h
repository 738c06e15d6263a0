#pragma once

#include <chrono>
#include <cstdint>

// Tells a source without a clock behind it (a file that has ended and now hands
// out frames as fast as they are read) from a sound card whose clock runs a
// little fast or slow against ours. Only the recent delivery rate counts: a
// card that runs 50 ppm fast is 2 s ahead after 11 hours, which is no reason to
// call it gone, while a source that delivers well above its nominal rate for
// more than a moment is.
//
// The allowance works like a bucket: it fills at `max_rate_factor` times the
// nominal rate up to `burst` worth of audio, and every delivery takes its
// frames out. A source at its nominal rate (give or take a few per cent) keeps
// it full; one that catches up after a stall spends at most what a stall can
// queue; one that spins empties it within a fraction of `burst`.
struct DeliveryPaceLimits {
    double max_rate_factor = 1.5;
    std::chrono::duration<double> burst{2.0};
};

// The limits with their time span multiplied by `time_scale`, so a test can
// reach in seconds what takes minutes at the real scale.
DeliveryPaceLimits scaled_pace_limits(double time_scale);

struct DeliveryPace {
    using Clock = std::chrono::steady_clock;
    double nominal_rate = 0;  // frames per second
    DeliveryPaceLimits limits;
    double allowance = 0;  // frames that may arrive at once right now
    Clock::time_point last;
};

// A full allowance from `now`; also after the device was restarted.
DeliveryPace start_delivery_pace(double nominal_rate, DeliveryPaceLimits limits,
                                 DeliveryPace::Clock::time_point now);

// Takes `frames` delivered at `now` out of the allowance; false when they
// exceed it, that is when the source delivers faster than any clock would.
bool delivery_within_pace(DeliveryPace& pace, uint64_t frames, DeliveryPace::Clock::time_point now);
