#pragma once

#include <string_view>

// Where a frequency sits along the spectrogram's horizontal axis, and back.
//
// This is the one place that knows the logarithmic, linear and mel layouts.
// The painting code walks it from axis position to frequency (to pick FFT bins
// per pixel column); the frequency scale labels walk it from frequency to axis
// position, so a label sits exactly over the column that shows its frequency.
//
// All arithmetic is single precision; positions run from 0 (lo) to 1 (hi).

enum class FreqScale { log, linear, mel };

// "mel" and "linear" select those layouts; every other text is logarithmic.
FreqScale freq_scale_from_text(std::string_view text);

// The mel-like curve: 2595 * log10(1 + f / 700).
float mel_of_freq(float freq);

struct FreqAxis {
    FreqScale scale = FreqScale::log;
    float lo = 1.0f;
    float hi = 2.0f;
    // Mel only: the plain mel range, and whether the axis is drawn as three
    // logarithmic segments (lo..500 Hz, 500 Hz..10 kHz, 10 kHz..hi) with the
    // borders at fractions `split_low` and `split_high`.
    float mel_lo = 0.0f;
    float mel_span = 0.0f;
    bool mel_split = false;
    float split_low = 0.0f;
    float split_high = 0.0f;
};

// The axis for a range that the caller has already settled (lo >= 1, hi > lo).
FreqAxis make_freq_axis(FreqScale scale, float lo, float hi);

// Frequency at axis position t; t is first limited to 0..1.
float axis_fraction_to_freq(const FreqAxis& axis, float t);

// Axis position of a frequency; not limited, so frequencies outside lo..hi give
// positions outside 0..1.
float freq_to_axis_fraction(const FreqAxis& axis, float freq);
