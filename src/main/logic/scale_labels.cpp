#include "main/logic/scale_labels.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/text_format.h"
#include "viz/freq_axis.h"

namespace {

constexpr double kMinSpacing = 0.035;

// Far more marks than a scale has room for. A stored range of any width or
// magnitude yields at most this many rows, so the refresh tick's work and the
// window's models stay small.
constexpr int kMaxScaleRows = 64;

// max() that lets a NaN operand give way to the other one.
double max_number(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return std::max(a, b);
}

double min_number(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return std::min(a, b);
}

// 20 -> 50 -> 100 -> 200 -> 500 -> 1000 ...
double next_round_step(double step) {
    const double power = std::pow(10.0, std::floor(std::log10(step)));
    return std::round(step / power) == 2.0 ? step * 2.5 : step * 2.0;
}

// A row whose place is not a number (a range that collapsed to one value) has
// nowhere to go and is left out.
void add_row(std::vector<ScaleTickRow>& rows, std::string label, double pos) {
    const float place = static_cast<float>(pos);
    if (std::isfinite(place)) rows.push_back({std::move(label), place});
}

// Labels closer than the minimum spacing to the last kept one would overlap.
std::vector<ScaleTickRow> thinned(std::vector<ScaleTickRow> rows) {
    std::vector<ScaleTickRow> kept;
    for (auto& row : rows) {
        if (kept.empty() || row.pos >= kept.back().pos + kMinSpacing)
            kept.push_back(std::move(row));
    }
    return kept;
}

std::vector<ScaleTickRow> linear_labels(double lo, double hi) {
    const double range = hi - lo;
    const double raw = std::max(range / 7.0, 1.0);
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double n = raw / magnitude;
    const double multiplier = n < 1.5 ? 1 : n < 3.5 ? 2 : n < 7.5 ? 5 : 10;
    const double step = magnitude * multiplier;
    const double first = std::ceil(lo / step);
    std::vector<ScaleTickRow> rows;
    // Counted with an integer: far up, adding a step to a double no longer
    // changes it, and the next value would be the same one again.
    double previous = -std::numeric_limits<double>::infinity();
    for (int i = 0; i < kMaxScaleRows; ++i) {
        const double value = (first + i) * step;
        if (!(value <= hi + 0.001) || value == previous) break;
        add_row(rows, frequency_label_text(value), (value - lo) / range);
        previous = value;
    }
    return rows;
}

}  // namespace

std::string frequency_label_text(double hz) {
    if (hz < 1000.0) return whole_number_text(hz);
    const double k = hz / 1000.0;
    const double nearest = std::round(k);
    if (std::fabs(k - nearest) < 0.05) return whole_number_text(k) + "k";
    return fixed_text(k, 1) + "k";
}

std::vector<ScaleTickRow> frequency_labels(float min_freq, float max_freq,
                                           const std::string& freq_scale) {
    const double lo = max_number(min_freq, 1.0);
    const double hi = max_number(max_freq, lo + 1.0);
    if (freq_scale == "linear") return thinned(linear_labels(lo, hi));

    static const double kLog[] = {20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000};
    static const double kMel[] = {20,   50,   100,  200,  500,   1000, 2000,
                                  3000, 4000, 5000, 7000, 10000, 20000};
    const bool mel = freq_scale == "mel";
    // The same axis the analysis thread paints with, so each label sits over the
    // column that shows its frequency.
    const FreqAxis axis = make_freq_axis(mel ? FreqScale::mel : FreqScale::log,
                                         static_cast<float>(lo), static_cast<float>(hi));
    std::vector<ScaleTickRow> rows;
    auto add = [&](double f) {
        if (lo <= f && f <= hi) {
            add_row(rows, frequency_label_text(f),
                    freq_to_axis_fraction(axis, static_cast<float>(f)));
        }
    };
    if (mel) {
        for (double f : kMel) add(f);
    } else {
        for (double f : kLog) add(f);
    }
    return thinned(std::move(rows));
}

std::vector<ScaleTickRow> db_scale_ticks(float a, float b) {
    const double lo = min_number(a, b);
    const double hi = max_number(b, lo + 1.0);
    const double range = hi - lo;
    double step = range > 80 ? 20 : range > 40 ? 10 : range > 16 ? 5 : 2;
    // A range far wider than any level bar shows is marked in coarser steps of
    // the same series (50, 100, 200, 500, ...) instead of thousands of rows.
    for (int i = 0; i < 400 && range / step >= kMaxScaleRows; ++i) step = next_round_step(step);
    std::vector<ScaleTickRow> rows;
    const double top = std::floor(hi / step);
    double previous = std::numeric_limits<double>::infinity();
    for (int i = 0; i < kMaxScaleRows; ++i) {
        const double v = step * (top - i);
        if (!(v >= lo - 0.001) || v == previous) break;
        add_row(rows, whole_number_text(v), (v - lo) / range);
        previous = v;
    }
    return rows;
}

std::vector<ScaleTickRow> lufs_scale_ticks() {
    return {{"0", 1.0f},          {"-10", 5.0f / 6.0f}, {"-20", 2.0f / 3.0f}, {"-30", 0.5f},
            {"-40", 1.0f / 3.0f}, {"-50", 1.0f / 6.0f}, {"-60", 0.0f}};
}
