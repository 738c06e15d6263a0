#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "core/result.h"

// One-channel EBU R 128 meter: momentary, short-term and gated integrated
// loudness, and true peak. Keeps a histogram of the block energies instead of
// every block, so memory and the cost of an integrated read stay flat no matter
// how long the display runs.
class LoudnessMeter {
  public:
    static constexpr uint32_t kMinRate = 16;
    static constexpr uint32_t kMaxRate = 2822400;

    // Fails with "NoMem" when the library refuses the rate (outside 16..2822400 Hz)
    // or runs out of memory.
    static Result<LoudnessMeter> make(uint32_t sample_rate);

    void add(std::span<const float> samples);

    // Loudness in LUFS; minus infinity while there is no value. The library would
    // answer before its window is full (from a zero-padded window), which reads
    // several LU too low, so these stay without value until 0.4 s (momentary)
    // and 3 s (short-term) of audio have been added.
    double momentary() const;
    double short_term() const;
    double integrated() const;

    // Linear amplitudes, each the larger of sample peak and oversampled peak.
    double last_add_true_peak() const;
    double true_peak() const;

    uint64_t samples_added() const { return samples_added_; }

  private:
    // Owns the library's state; defined where the library's header is seen.
    struct Handle;
    struct Destroy {
        void operator()(Handle* handle) const;
    };

    LoudnessMeter(std::unique_ptr<Handle, Destroy> handle, uint32_t sample_rate);

    std::unique_ptr<Handle, Destroy> handle_;
    uint64_t momentary_frames_ = 0;
    uint64_t short_term_frames_ = 0;
    uint64_t samples_added_ = 0;
};
