/*
 * Turns pixel columns into inclusive FFT bin ranges. make_bin_axis settles the frequency bounds
 * and binds the axis to one FFT size and sample rate. freq_axis_bin maps an axis position through
 * the frequency axis to the nearest bin, and build_bin_ranges takes each column's two edge
 * positions through it.
 */
#include "viz/bin_ranges.h"

#include <algorithm>
#include <cmath>

namespace {

// Rounds half away from zero into 0..max_bin. NaN and negative values give 0
// and +inf gives max_bin, so no float reaches an undefined integer conversion.
uint32_t nearest_bin(float value, uint32_t max_bin) {
    // The negated comparison also catches NaN.
    if (!(value > 0.0f)) return 0;
    float rounded = std::round(value);
    if (rounded >= static_cast<float>(max_bin)) return max_bin;
    return static_cast<uint32_t>(rounded);
}

}  // namespace

BinAxis make_bin_axis(uint32_t fft_size, uint32_t rate, std::string_view scale, float min_freq,
                      float max_freq) {
    float rate_f = static_cast<float>(rate);
    float lo = std::fmax(min_freq, 1.0f);
    // Example: rate 48000 and max 30000 give hi 24000; min 5000 with max 100 gives hi 5001.
    float hi = std::fmax(std::fmin(max_freq, rate_f / 2.0f), lo + 1.0f);
    BinAxis axis;
    axis.axis = make_freq_axis(freq_scale_from_text(scale), lo, hi);
    axis.rate = rate_f;
    axis.fft_size = fft_size;
    axis.max_bin = fft_size / 2;
    return axis;
}

uint32_t freq_axis_bin(const BinAxis& axis, float t) {
    float freq = axis_fraction_to_freq(axis.axis, t);
    // Bin = f * N / rate; for f 1000, N 2048 and rate 48000 this is 42.67, which rounds to bin 43.
    float bin = freq * static_cast<float>(axis.fft_size) / axis.rate;
    return nearest_bin(bin, axis.max_bin);
}

std::vector<BinRange> build_bin_ranges(uint32_t columns, uint32_t fft_size, uint32_t rate,
                                       std::string_view scale, float min_freq, float max_freq) {
    std::vector<BinRange> ranges;
    if (columns == 0) return ranges;
    BinAxis axis = make_bin_axis(fft_size, rate, scale, min_freq, max_freq);
    // With one column, d is 1 and the edges are -0.5 and 0.5, which the axis clamps to 0 and 1, so
    // that single column covers lo..hi.
    float d = static_cast<float>(std::max<uint32_t>(columns - 1, 1));
    float half = 0.5f / d;
    ranges.reserve(columns);
    for (uint32_t i = 0; i < columns; ++i) {
        float t = static_cast<float>(i) / d;
        uint32_t a = freq_axis_bin(axis, t - half);
        uint32_t b = freq_axis_bin(axis, t + half);
        // The edges are ordered here so that first <= last holds whatever the axis direction.
        ranges.push_back({std::min(a, b), std::max(a, b)});
    }
    return ranges;
}
