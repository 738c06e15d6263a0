#include "analysis/row_painting.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "analysis/fft/spectrum.h"

namespace {

struct ColumnLevel {
    uint8_t color = 0;
    uint32_t bar = 0;
};

constexpr int kBucketShift = 46;  // sign, exponent and six mantissa bits
constexpr uint64_t kInfBits = 0x7ff0000000000000ull;

// The plain chain from a bin power to a level: hypotf, dB, floor, fraction.
template <class Level>
uint32_t plain_level(double power, float scale, const RenderTables& tables, Level&& level) {
    float magnitude = static_cast<float>(std::sqrt(power));
    float db = decibels_of_magnitude(magnitude, scale);
    float m = db > tables.db_floor ? db : tables.db_floor;
    return level(level_fraction(m, tables.db_floor, tables.db_ceil));
}

template <class Level>
PowerLevels power_levels(uint32_t top, Level&& level) {
    PowerLevels levels;
    uint32_t reachable = std::min(top, level(std::numeric_limits<double>::infinity()));
    uint64_t from = 0;
    for (uint32_t j = 1; j <= reachable; ++j) {
        // Non-negative doubles order like their bit patterns.
        uint64_t lo = from;
        uint64_t hi = kInfBits;
        while (lo < hi) {
            uint64_t mid = lo + (hi - lo) / 2;
            if (level(std::bit_cast<double>(mid)) >= j) {
                hi = mid;
            } else {
                lo = mid + 1;
            }
        }
        levels.at.push_back(std::bit_cast<double>(lo));
        from = lo;
    }
    size_t buckets = (kInfBits >> kBucketShift) + 1;
    levels.bucket_start.resize(buckets);
    for (size_t k = 0; k < buckets; ++k) {
        double lowest = std::bit_cast<double>(static_cast<uint64_t>(k) << kBucketShift);
        levels.bucket_start[k] = static_cast<uint16_t>(
            std::upper_bound(levels.at.begin(), levels.at.end(), lowest) - levels.at.begin());
    }
    return levels;
}

// Fills `power` with re^2 + im^2 per bin; false when any is NaN (hypot(inf,
// NaN) is inf while the square sum is NaN, so such spectra take the plain way).
bool bin_powers(const SpectrumView& spectrum, std::vector<double>& power) {
    power.resize(spectrum.bins);
    const float* re_im = spectrum.re_im;
    uint32_t nans = 0;
    for (size_t b = 0; b < spectrum.bins; ++b) {
        double re = re_im[2 * b];
        double im = re_im[2 * b + 1];
        double p = re * re + im * im;
        power[b] = p;
        nans += p != p;
    }
    return nans == 0;
}

class FastColumns {
  public:
    FastColumns(const std::vector<double>& power, const LevelSteps& steps)
        : power_(power), steps_(steps) {}

    // Largest power under the column, or -1 for none.
    double peak(BinRange range) const {
        size_t end = std::min<size_t>(static_cast<size_t>(range.last) + 1, power_.size());
        double best = -1.0;
        for (size_t b = range.first; b < end; ++b) best = power_[b] > best ? power_[b] : best;
        return best;
    }
    // Neighbouring columns often end up with the same peak (wide low-frequency
    // columns on a log axis all show bin 1), so the last lookup is kept.
    uint8_t color(BinRange range) {
        double p = peak(range);
        if (p < 0.0) return 0;
        if (p != last_power_) {
            last_power_ = p;
            last_color_ = static_cast<uint8_t>(level_of_power(steps_.color, p));
        }
        return last_color_;
    }
    ColumnLevel operator()(BinRange range) const {
        double p = peak(range);
        if (p < 0.0) return {};  // empty range: the floor, colour 0, no bar
        return {static_cast<uint8_t>(level_of_power(steps_.color, p)),
                level_of_power(steps_.bar, p)};
    }

  private:
    const std::vector<double>& power_;
    const LevelSteps& steps_;
    double last_power_ = -1.0;
    uint8_t last_color_ = 0;
};

class PlainColumns {
  public:
    PlainColumns(std::span<const float> db, const RenderTables& tables)
        : db_(db), tables_(tables) {}
    uint8_t color(BinRange range) const { return (*this)(range).color; }
    ColumnLevel operator()(BinRange range) const {
        float m = column_peak_db(db_, range, tables_.db_floor);
        float v = level_fraction(m, tables_.db_floor, tables_.db_ceil);
        return {color_index(v), bar_height(v, tables_.live_fft_height)};
    }

  private:
    std::span<const float> db_;
    const RenderTables& tables_;
};

template <class Columns>
void paint_row(const RenderTables& tables, uint8_t* row, Columns&& columns) {
    for (const BinRange& range : tables.spectrogram_ranges) {
        const Rgb& color = tables.colors[columns.color(range)];
        row[0] = color.r;
        row[1] = color.g;
        row[2] = color.b;
        row += 3;
    }
}

template <class Columns>
void paint_bars(const RenderTables& tables, PixelBuffer& picture, Columns&& columns) {
    uint32_t width = static_cast<uint32_t>(tables.live_fft_ranges.size());
    uint32_t height = tables.live_fft_height;
    picture.width = width;
    picture.height = height;
    size_t row_bytes = static_cast<size_t>(width) * 3;
    picture.bytes.resize(row_bytes * height);
    if (width == 0 || height == 0) return;

    // The bottom row is lit wherever a bar stands; each row above is the row
    // below it minus the bars that end there. Copying rows upwards writes the
    // picture once, in memory order.
    std::vector<ColumnLevel> levels(width);
    std::vector<uint32_t> ending_below(height + 2, 0);
    for (uint32_t c = 0; c < width; ++c) {
        levels[c] = columns(tables.live_fft_ranges[c]);
        ++ending_below[levels[c].bar + 1];
    }
    for (size_t i = 1; i < ending_below.size(); ++i) ending_below[i] += ending_below[i - 1];
    std::vector<uint32_t> by_height(width);  // columns grouped by bar height
    std::vector<uint32_t> fill(ending_below.begin(), ending_below.end() - 1);
    for (uint32_t c = 0; c < width; ++c) by_height[fill[levels[c].bar]++] = c;

    uint8_t* bottom = picture.bytes.data() + (height - 1) * row_bytes;
    for (uint32_t c = 0; c < width; ++c) {
        const Rgb& color = levels[c].bar > 0 ? tables.colors[levels[c].color] : Rgb{};
        bottom[3 * c] = color.r;
        bottom[3 * c + 1] = color.g;
        bottom[3 * c + 2] = color.b;
    }
    for (uint32_t from_bottom = 1; from_bottom < height; ++from_bottom) {
        uint8_t* out = picture.bytes.data() + (height - 1 - from_bottom) * row_bytes;
        std::memcpy(out, out + row_bytes, row_bytes);
        for (uint32_t i = ending_below[from_bottom]; i < ending_below[from_bottom + 1]; ++i) {
            uint32_t c = by_height[i];
            out[3 * c] = 0;
            out[3 * c + 1] = 0;
            out[3 * c + 2] = 0;
        }
    }
}

// Scratch per thread: every pool thread paints its own rows.
thread_local std::vector<double> t_power;
thread_local std::vector<float> t_db;

std::span<const float> plain_db(const SpectrumView& spectrum) {
    t_db.resize(spectrum.bins);
    for (size_t b = 0; b < spectrum.bins; ++b) {
        t_db[b] = magnitude_db(spectrum.re_im[2 * b], spectrum.re_im[2 * b + 1], spectrum.scale);
    }
    return t_db;
}

}  // namespace

uint32_t level_of_power(const PowerLevels& levels, double power) {
    uint64_t bits = std::bit_cast<uint64_t>(power);
    if (bits > kInfBits) return 0;  // NaN or negative: nothing lit
    uint32_t level = levels.bucket_start[bits >> kBucketShift];
    uint32_t top = static_cast<uint32_t>(levels.at.size());
    while (level < top && levels.at[level] <= power) ++level;
    return level;
}

LevelSteps build_level_steps(const RenderTables& tables, float scale) {
    LevelSteps steps;
    steps.color = power_levels(255, [&](double power) {
        return plain_level(power, scale, tables, [](float v) { return uint32_t{color_index(v)}; });
    });
    uint32_t height = tables.live_fft_height;
    steps.bar = power_levels(height, [&](double power) {
        return plain_level(power, scale, tables, [&](float v) { return bar_height(v, height); });
    });
    return steps;
}

float column_peak_db(std::span<const float> db, BinRange range, float db_floor) {
    float m = db_floor;
    for (size_t b = range.first; b <= range.last && b < db.size(); ++b) {
        if (db[b] > m) m = db[b];
    }
    return m;
}

void paint_row_from_db(std::span<const float> db, const RenderTables& tables, uint8_t* row) {
    paint_row(tables, row, PlainColumns(db, tables));
}

void paint_spectrogram_row(const SpectrumView& spectrum, const RenderTables& tables,
                           const LevelSteps& steps, uint8_t* row) {
    if (bin_powers(spectrum, t_power)) {
        paint_row(tables, row, FastColumns(t_power, steps));
    } else {
        paint_row(tables, row, PlainColumns(plain_db(spectrum), tables));
    }
}

void paint_live_fft_from_db(std::span<const float> db, const RenderTables& tables,
                            PixelBuffer& picture) {
    paint_bars(tables, picture, PlainColumns(db, tables));
}

void paint_live_fft(const SpectrumView& spectrum, const RenderTables& tables,
                    const LevelSteps& steps, PixelBuffer& picture) {
    if (bin_powers(spectrum, t_power)) {
        paint_bars(tables, picture, FastColumns(t_power, steps));
    } else {
        paint_bars(tables, picture, PlainColumns(plain_db(spectrum), tables));
    }
}
