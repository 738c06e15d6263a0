#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "config/config.h"
#include "core/result.h"
#include "loudness/a_weighting.h"
#include "loudness/level_holds.h"
#include "loudness/long_term_average.h"
#include "loudness/loudness_meter.h"
#include "state/levels.h"

// The settings the loudness measurement follows.
struct LoudnessSettings {
    float dba_cal = 0.0f;
    float lufs_window_secs = 20.0f;
    bool show_meters = true;
};

LoudnessSettings loudness_settings_of(const Config& config);

// Fixed per sample rate.
struct LoudnessTiming {
    uint32_t interval = 1;  // samples between two publications
    float dt = 0.0f;        // seconds one publication stands for
    float alpha_a = 0.0f;   // per-sample smoothing of the A-weighted mean square (125 ms)
};

LoudnessTiming loudness_timing(uint32_t sample_rate);

// Everything the loudness path measures, without threads or locks: blocks go in,
// a `Levels` record comes out every `interval` samples.
class LoudnessMeasurement {
  public:
    static Result<LoudnessMeasurement> make(uint32_t sample_rate, const LoudnessSettings& settings);

    // Keeps the running average; only its factor follows a new window.
    void apply_settings(const LoudnessSettings& settings);
    const LoudnessSettings& settings() const { return settings_; }
    const LoudnessTiming& timing() const { return timing_; }
    float alpha_long() const { return alpha_long_; }

    // Measures one block and answers the levels when a publication is due. While
    // the meters are hidden the block is dropped and nothing changes.
    std::optional<Levels> measure(std::span<const float> block);

    // The values for the samples measured so far; also restarts the interval.
    Levels publish();

  private:
    LoudnessMeasurement(LoudnessMeter meter, uint32_t sample_rate,
                        const LoudnessSettings& settings);

    LoudnessMeter meter_;
    LoudnessSettings settings_;
    LoudnessTiming timing_;
    float alpha_long_ = 0.0f;
    AWeighting a_filter_;
    float ms_ = 1e-12f;
    LongTermAverage average_;
    float tp_interval_ = kNoLevel;
    LevelHolds holds_;
    uint64_t measured_ = 0;
};
