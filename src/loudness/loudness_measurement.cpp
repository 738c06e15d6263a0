/*
 * Feeds each audio block to a LoudnessMeter and to an A-weighted mean-square tracker, and once
 * `interval` samples (a tenth of a second) have gathered turns their state into a Levels record:
 * meter readings in dB, calibrated dBA, a long-term average and falling holds. The interval's true
 * peak is the maximum of the per-block peaks and is reset at each publication together with the
 * sample count.
 */
#include "loudness/loudness_measurement.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The meter answers 64-bit LUFS with -inf (or NaN) for "no value".
float level_or_none(double lufs) {
    return std::isfinite(lufs) ? static_cast<float>(lufs) : kNoLevel;
}

// A peak of zero or less means no signal and maps to the no-level floor instead of log10 giving
// -inf.
float peak_db_or_none(double linear) {
    return linear > 0.0 ? static_cast<float>(20.0 * std::log10(linear)) : kNoLevel;
}

}  // namespace

LoudnessSettings loudness_settings_of(const Config& config) {
    return {config.dba_cal, config.lufs_window_secs, config.show_meters};
}

LoudnessTiming loudness_timing(uint32_t sample_rate) {
    LoudnessTiming timing;
    // A tenth of a second of samples, at least 1; e.g. 48000 Hz gives 4800 samples and dt 0.1 s.
    // alpha_a is the one-pole factor for a 125 ms time constant: 1 - e^(-1/6000), about 1.67e-4 at
    // 48 kHz.
    timing.interval = std::max<uint32_t>(sample_rate / 10, 1);
    timing.dt = static_cast<float>(static_cast<double>(timing.interval) / sample_rate);
    timing.alpha_a = static_cast<float>(1.0 - std::exp(-1.0 / (0.125 * sample_rate)));
    return timing;
}

Result<LoudnessMeasurement> LoudnessMeasurement::make(uint32_t sample_rate,
                                                      const LoudnessSettings& settings) {
    auto meter = LoudnessMeter::make(sample_rate);
    if (!meter) return meter.error();
    return LoudnessMeasurement(std::move(meter.value()), sample_rate, settings);
}

LoudnessMeasurement::LoudnessMeasurement(LoudnessMeter meter, uint32_t sample_rate,
                                         const LoudnessSettings& settings)
    : meter_(std::move(meter)),
      settings_(settings),
      timing_(loudness_timing(sample_rate)),
      alpha_long_(long_term_alpha(timing_.dt, settings.lufs_window_secs)),
      a_filter_(design_a_weighting(sample_rate)) {}

void LoudnessMeasurement::apply_settings(const LoudnessSettings& settings) {
    if (settings.lufs_window_secs != settings_.lufs_window_secs) {
        alpha_long_ = long_term_alpha(timing_.dt, settings.lufs_window_secs);
    }
    settings_ = settings;
}

std::optional<Levels> LoudnessMeasurement::measure(std::span<const float> block) {
    if (!settings_.show_meters) return std::nullopt;

    meter_.add(block);
    const double block_peak = meter_.last_add_true_peak();
    const float tp_block =
        block_peak > 0.0 ? 20.0f * std::log10(static_cast<float>(block_peak)) : kNoLevel;
    // Keeps the highest block peak since the last publication.
    tp_interval_ = std::max(tp_interval_, tp_block);

    const float alpha = timing_.alpha_a;
    float ms = ms_;
    for (float x : block) {
        const float y = a_weighting_step(a_filter_, x);
        // One-pole smoothing of y squared, run in a local copy and stored back after the block.
        ms = ms + alpha * (y * y - ms);
    }
    ms_ = ms;

    measured_ += block.size();
    // A block that crosses the boundary publishes at once; e.g. 1024-sample blocks at 48 kHz
    // publish after the fifth block (5120 samples), and the 320 extra samples are not carried
    // over.
    if (measured_ < timing_.interval) return std::nullopt;
    return publish();
}

Levels LoudnessMeasurement::publish() {
    Levels levels;
    levels.momentary = level_or_none(meter_.momentary());
    levels.short_term = level_or_none(meter_.short_term());
    levels.integrated = level_or_none(meter_.integrated());
    levels.true_peak_db = peak_db_or_none(meter_.true_peak());
    // The 1e-12 keeps log10 finite in silence, giving dba_cal - 120 dB.
    levels.dba = settings_.dba_cal + 10.0f * std::log10(ms_ + 1e-12f);
    levels.long_term = step_long_term(average_, levels.momentary, alpha_long_);

    step_holds(holds_, timing_.dt, tp_interval_, levels.momentary, levels.dba);
    levels.tp_short = holds_.tp_short;
    levels.tp_long = holds_.tp_long;
    levels.lufs_long = holds_.lufs_long;
    levels.dba_long = holds_.dba_long;

    // Samples beyond the interval are not carried into the next one.
    measured_ = 0;
    tp_interval_ = kNoLevel;
    return levels;
}
