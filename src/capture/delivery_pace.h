#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

// Tells a source without a clock behind it (a file that has ended, a null
// device: frames as fast as they are read) from a sound card, by the device's
// own position: the frames it has captured since it started (those read plus
// those it reports available, at one instant) against the time that has passed.
// How often or how late the capture thread gets to look changes nothing: a
// card's position never runs ahead of its clock, however long the reader slept,
// while a source without one is as far ahead as it has been read.
//
// A card may run a few per cent fast or slow against our clock, and its
// position moves in steps of up to its buffer (a period interrupt, a USB
// packet, the slave of a shared device), so the bound is `kMaxRateFactor` times
// the nominal rate plus one buffer. Once running, the span is a window that
// moves on, so a card 50 ppm fast is still in bound after months, and a source
// that ends after hours is caught at once.
//
// After a start the source first has to show its clock before its frames count
// as audio: over a span of two buffers (at least `kShortestProof`, at most
// `kLongestProof`) its position has to stay within the bound and also keep up
// with the time that passed, within the same factor. A source without a clock
// moves only as far as it is read: read freely, it runs ahead at once; read by
// a thread that the machine holds back, it falls behind. Either way it never
// proves a clock, whatever the load. A source that is more than `kStartBacklog`
// of audio ahead before it ever kept to the bound (a backlog from before the
// start that never ends) is lost.
inline constexpr double kMaxRateFactor = 1.25;
inline constexpr std::chrono::milliseconds kShortestProof{100};
inline constexpr std::chrono::seconds kLongestProof{2};
inline constexpr std::chrono::seconds kStartBacklog{2};
inline constexpr std::chrono::seconds kPaceWindow{2};

using PaceClock = std::chrono::steady_clock;

// One look at the device: its position, asked between `before` and `after`.
struct PositionLook {
    PaceClock::time_point before;
    PaceClock::time_point after;
    uint64_t position = 0;  // frames captured since the device (re)started
};

struct DeliveryPace {
    double nominal_rate = 0;  // frames per second
    double buffer_frames = 0;
    std::chrono::nanoseconds proof_span{0};
    // Where the bound is counted from: the start (taken before the device was
    // started), later a recent look.
    PaceClock::time_point reference_time;
    uint64_t reference_position = 0;
    // The first look of the present run of looks within the bound, while proving.
    std::optional<PositionLook> in_bound_since;
    bool proven = false;  // the source has kept to its clock since the first start
};

// What the frames of a look are.
enum class PaceVerdict {
    proving,   // not audio yet: the source has still to show its clock
    running,   // audio of a source with a clock
    too_fast,  // no clock behind it: the source is gone
};

// A new stream; `started` is taken before the device is started.
DeliveryPace start_delivery_pace(double nominal_rate, uint64_t period_frames,
                                 uint64_t buffer_frames, PaceClock::time_point started);

// The device was started again (after an overrun): positions count from 0 at
// `started`. A source that has proven its clock keeps that.
void restart_delivery_pace(DeliveryPace& pace, PaceClock::time_point started);

PaceVerdict judge_position(DeliveryPace& pace, const PositionLook& look);

// How long a running stream may show no progress before it counts as stalled:
// a few periods, and never less than a second.
std::chrono::nanoseconds stall_limit(double nominal_rate, uint64_t period_frames);
