/*
 * Converts between axis fraction and frequency for the logarithmic, linear and mel layouts.
 * make_freq_axis precomputes the mel range and, for a mel range spanning both 500 Hz and 10 kHz,
 * the two split fractions. axis_fraction_to_freq and freq_to_axis_fraction read the same fields as
 * inverses of each other; only the first clamps its input.
 */
#include "viz/freq_axis.h"

#include <cmath>

namespace {

// mel_of_freq(500) and mel_of_freq(10000), written out so the split test does
// not depend on how log10f rounds.
constexpr float kMel500 = 607.4459f;
constexpr float kMel10k = 3073.2214f;
// The natural log of 20, the 10000 / 500 ratio of the middle segment.
constexpr float kLn20 = 2.9957323f;

}  // namespace

FreqScale freq_scale_from_text(std::string_view text) {
    if (text == "mel") return FreqScale::mel;
    if (text == "linear") return FreqScale::linear;
    return FreqScale::log;
}

float mel_of_freq(float freq) { return 2595.0f * std::log10(1.0f + freq / 700.0f); }

FreqAxis make_freq_axis(FreqScale scale, float lo, float hi) {
    FreqAxis axis;
    axis.scale = scale;
    axis.lo = lo;
    axis.hi = hi;
    if (scale != FreqScale::mel) return axis;
    axis.mel_lo = mel_of_freq(lo);
    axis.mel_span = mel_of_freq(hi) - axis.mel_lo;
    // A split is made only when the range reaches below 500 Hz and above 10 kHz.
    if (lo < 500.0f && hi > 10000.0f) {
        // The factor 2 gives the range below 500 Hz twice its mel share, so
        // the bass does not shrink to a sliver.
        float g = (kMel10k - axis.mel_lo) / axis.mel_span;
        float p = 2.0f * (kMel500 - axis.mel_lo) / axis.mel_span;
        if (g < 1.0f && p > 0.0f && p < g) {
            axis.mel_split = true;
            axis.split_low = p;
            axis.split_high = g;
        }
    }
    return axis;
}

float axis_fraction_to_freq(const FreqAxis& axis, float t) {
    if (t < 0.0f) t = 0.0f;
    if (t > 1.0f) t = 1.0f;
    switch (axis.scale) {
        case FreqScale::linear:
            return axis.lo + t * (axis.hi - axis.lo);
        case FreqScale::log:
            // Example: lo 20, hi 20000 and t 0.5 give 20 * 1000^0.5 ≈ 632 Hz.
            return axis.lo * std::pow(axis.hi / axis.lo, t);
        case FreqScale::mel:
            break;
    }
    if (!axis.mel_split) {
        return 700.0f * (std::pow(10.0f, (axis.mel_lo + t * axis.mel_span) / 2595.0f) - 1.0f);
    }
    float p = axis.split_low;
    float g = axis.split_high;
    // Each segment is geometric: t = p gives 500, t = g gives 10000 and t = 1 gives hi, so the
    // curve is continuous at both borders.
    if (t <= p) return axis.lo * std::pow(500.0f / axis.lo, t / p);
    if (t <= g) return 500.0f * std::pow(20.0f, (t - p) / (g - p));
    return 10000.0f * std::pow(axis.hi / 10000.0f, (t - g) / (1.0f - g));
}

float freq_to_axis_fraction(const FreqAxis& axis, float freq) {
    switch (axis.scale) {
        case FreqScale::linear:
            return (freq - axis.lo) / (axis.hi - axis.lo);
        case FreqScale::log:
            return std::log(freq / axis.lo) / std::log(axis.hi / axis.lo);
        case FreqScale::mel:
            break;
    }
    // Plain mel is a linear share of the mel range, the inverse of the pow form above.
    if (!axis.mel_split) return (mel_of_freq(freq) - axis.mel_lo) / axis.mel_span;
    float p = axis.split_low;
    float g = axis.split_high;
    // Inverts the three segments; 500 Hz gives p in both neighbouring branches, and kLn20 stands
    // for log(10000 / 500).
    if (freq <= 500.0f) return p * std::log(freq / axis.lo) / std::log(500.0f / axis.lo);
    if (freq <= 10000.0f) return p + (g - p) * std::log(freq / 500.0f) / kLn20;
    return g + (1.0f - g) * std::log(freq / 10000.0f) / std::log(axis.hi / 10000.0f);
}
