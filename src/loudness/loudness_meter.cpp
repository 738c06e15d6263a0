/*
 * Wraps a one-channel libebur128 state: make picks the measuring modes and builds the owning
 * handle, add feeds samples and counts them, and the readers turn library failures into minus
 * infinity for loudness or 0.0 for peaks. The frame thresholds fixed in the constructor are
 * checked against samples_added_, so momentary and short-term reads only answer once their window
 * has seen enough audio.
 */
#include "loudness/loudness_meter.h"

#include <ebur128.h>

#include <limits>
#include <utility>

namespace {

// The single "no value" answer that every loudness reader gives, whether the library failed or the
// window is not yet full.
constexpr double kNoLoudness = -std::numeric_limits<double>::infinity();

using LoudnessRead = int (*)(ebur128_state*, double*);

// Calls one of the library's loudness getters; any status other than success yields kNoLoudness,
// whatever the getter left in value.
double read_or_none(LoudnessRead read, ebur128_state* state) {
    double value = kNoLoudness;
    if (read(state, &value) != EBUR128_SUCCESS) return kNoLoudness;
    return value;
}

}  // namespace

struct LoudnessMeter::Handle {
    ebur128_state* state = nullptr;
};

void LoudnessMeter::Destroy::operator()(Handle* handle) const {
    // A handle whose state is null is still deleted; only a live state goes to the library.
    if (handle->state != nullptr) ebur128_destroy(&handle->state);
    delete handle;
}

Result<LoudnessMeter> LoudnessMeter::make(uint32_t sample_rate) {
    // Without the histogram the library keeps every 100 ms block energy and
    // rescans all of them at each integrated read.
    const int mode = EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK |
                     EBUR128_MODE_HISTOGRAM;
    // One channel only; a null state covers both a refused rate and a failed allocation, and both
    // are reported as NoMem.
    ebur128_state* state = ebur128_init(1, sample_rate, mode);
    if (state == nullptr) return Error{"NoMem"};
    return LoudnessMeter(std::unique_ptr<Handle, Destroy>(new Handle{state}), sample_rate);
}

// Example: at 48000 Hz the momentary gate is 48000 * 400 / 1000 = 19200 frames and the short-term
// gate is 144000. Widening to uint64_t first keeps 2822400 * 3000 from overflowing 32 bits.
LoudnessMeter::LoudnessMeter(std::unique_ptr<Handle, Destroy> handle, uint32_t sample_rate)
    : handle_(std::move(handle)),
      // The same frame counts the library uses for its two windows.
      momentary_frames_(uint64_t{sample_rate} * 400 / 1000),
      short_term_frames_(uint64_t{sample_rate} * 3000 / 1000) {}

void LoudnessMeter::add(std::span<const float> samples) {
    if (samples.empty()) return;
    // With one channel, the sample count is the frame count the library expects.
    ebur128_add_frames_float(handle_->state, samples.data(), samples.size());
    samples_added_ += samples.size();
}

double LoudnessMeter::momentary() const {
    // samples_added_ only grows, so once the threshold is passed this gate stays open for the
    // meter's life.
    if (samples_added_ < momentary_frames_) return kNoLoudness;
    return read_or_none(ebur128_loudness_momentary, handle_->state);
}

double LoudnessMeter::short_term() const {
    if (samples_added_ < short_term_frames_) return kNoLoudness;
    return read_or_none(ebur128_loudness_shortterm, handle_->state);
}

// No frame gate here; before any audio the library's own status or value decides the answer.
double LoudnessMeter::integrated() const {
    return read_or_none(ebur128_loudness_global, handle_->state);
}

// Peak of the samples given in the most recent add call only, read from channel 0.
double LoudnessMeter::last_add_true_peak() const {
    double value = 0.0;
    return ebur128_prev_true_peak(handle_->state, 0, &value) == EBUR128_SUCCESS ? value : 0.0;
}

// Peak over everything added since construction.
double LoudnessMeter::true_peak() const {
    double value = 0.0;
    return ebur128_true_peak(handle_->state, 0, &value) == EBUR128_SUCCESS ? value : 0.0;
}
