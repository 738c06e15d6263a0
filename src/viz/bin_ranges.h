#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "viz/freq_axis.h"

// The FFT bins one pixel column shows: first..last inclusive, first <= last.
struct BinRange {
    uint32_t first = 0;
    uint32_t last = 0;
    bool operator==(const BinRange&) const = default;
};

// A frequency axis bound to one FFT: N points at a sample rate.
struct BinAxis {
    FreqAxis axis;
    float rate = 0.0f;
    uint32_t fft_size = 0;
    uint32_t max_bin = 0;  // fft_size / 2
};

// The axis the painting uses: lo = max(min_freq, 1), hi = max(min(max_freq,
// rate / 2), lo + 1); a NaN bound gives way to the other operand.
BinAxis make_bin_axis(uint32_t fft_size, uint32_t rate, std::string_view scale, float min_freq,
                      float max_freq);

// The FFT bin nearest to axis position t (limited to 0..1), at most N / 2.
uint32_t freq_axis_bin(const BinAxis& axis, float t);

// One range per pixel column, left to right. Each column covers the axis from
// half a column left of its centre to half a column right, so neighbours share
// their border bin.
std::vector<BinRange> build_bin_ranges(uint32_t columns, uint32_t fft_size, uint32_t rate,
                                       std::string_view scale, float min_freq, float max_freq);
