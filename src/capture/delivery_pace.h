#pragma once

#include <chrono>
#include <cstdint>

// Tells a source without a clock behind it (a file that has ended, a null
// device: frames as fast as they are read) from a sound card whose clock runs
// a little fast or slow against ours. Only the recent delivery rate counts: a
// card that runs 50 ppm fast is 2 s ahead after 11 hours, which is no reason to
// call it gone, while a source that delivers well above its nominal rate for
// more than a moment is.
//
// The allowance works like a bucket: it fills at `kMaxRateFactor` times the
// nominal rate up to the device's buffer, and every delivery takes its frames
// out. A card at its nominal rate (give or take a few per cent) keeps it full;
// after a stall a card hands over at most its buffer (beyond that it overruns),
// which the full bucket allows; a source that spins empties it at once.
//
// Right after the start the bucket is empty, as a card's buffer is. Frames that
// come faster than that (what a pipe held from before the start, or a source
// that spins) are dropped instead of passed on until the source has shown its
// pace once; a source that never does is lost after `kStartBacklog` of audio.
inline constexpr double kMaxRateFactor = 1.5;
inline constexpr std::chrono::seconds kStartBacklog{2};

// What to do with frames just read.
enum class Delivery { pass_on, drop, source_lost };

struct DeliveryPace {
    using Clock = std::chrono::steady_clock;
    double nominal_rate = 0;  // frames per second
    double capacity = 0;      // frames: the device's buffer
    double allowance = 0;     // frames that may arrive at once right now
    double dropped = 0;       // frames dropped before the source showed its pace
    bool paced = false;       // a delivery has come at the source's pace since the start
    Clock::time_point last;
};

// An empty allowance from `now`, also after the device was restarted.
DeliveryPace start_delivery_pace(double nominal_rate, uint64_t buffer_frames,
                                 DeliveryPace::Clock::time_point now);

// Takes `frames` delivered at `now` out of the allowance.
Delivery judge_delivery(DeliveryPace& pace, uint64_t frames, DeliveryPace::Clock::time_point now);

// How long a running stream may deliver nothing before it counts as stalled: a
// few periods, and never less than a second.
std::chrono::nanoseconds stall_limit(double nominal_rate, uint64_t period_frames);
