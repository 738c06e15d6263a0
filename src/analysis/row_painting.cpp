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
constexpr uint32_t kMaxPeakLevels = 16;
constexpr uint64_t kMaxPlannedBins = uint64_t{1} << 24;

// The plain chain from a bin power to a level: hypotf, dB, floor, fraction.
template <class Level>
uint32_t plain_level(double power, float scale, const RenderTables& tables, Level&& level) {
    float magnitude = static_cast<float>(std::sqrt(power));
    float db = decibels_of_magnitude(magnitude, scale);
    float m = db > tables.db_floor ? db : tables.db_floor;
    return level(level_fraction(m, tables.db_floor, tables.db_ceil));
}

uint64_t bucket_of(double power) { return std::bit_cast<uint64_t>(power) >> kBucketShift; }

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
    levels.top = static_cast<uint32_t>(levels.at.size());
    if (levels.top > 0) {
        // One bucket below the first step, so that the lowest kept bucket
        // starts at level 0, and one above the last, which starts at the top.
        uint64_t lowest = bucket_of(levels.at.front());
        levels.first_bucket = lowest > 0 ? lowest - 1 : 0;
        levels.last_bucket = std::min(bucket_of(levels.at.back()) + 1, kInfBits >> kBucketShift);
    }
    for (uint64_t k = levels.first_bucket; k <= levels.last_bucket; ++k) {
        double lowest = std::bit_cast<double>(k << kBucketShift);
        levels.bucket_start.push_back(static_cast<uint16_t>(
            std::upper_bound(levels.at.begin(), levels.at.end(), lowest) - levels.at.begin()));
    }
    for (size_t k = 0; k + 1 < levels.bucket_start.size(); ++k) {
        if (levels.bucket_start[k + 1] - levels.bucket_start[k] > 1) levels.one_step = false;
    }
    levels.at.push_back(std::numeric_limits<double>::quiet_NaN());
    return levels;
}

// Work of finding every column's peak with `levels` doubling levels of running
// peaks over `stride` bins, in rough units of one bin visited by a scan:
// building a level costs about half a unit per bin (it vectorises), a column
// the table covers a few units, a wider one its scan plus a mispredicted loop
// exit (worth dozens).
double peak_work(const std::vector<BinRange>& ranges, uint32_t stride, uint32_t levels) {
    double work = 0.5 * static_cast<double>(stride) * levels;
    for (const BinRange& range : ranges) {
        uint32_t length = range.first <= range.last ? range.last - range.first + 1 : 1;
        bool covered = static_cast<uint32_t>(std::bit_width(length)) - 1 <= levels;
        work += covered ? 3.0 : 30.0 + length;
    }
    return work;
}

uint32_t best_peak_levels(const std::vector<BinRange>& ranges, uint32_t stride) {
    uint32_t most = stride > 0 ? static_cast<uint32_t>(std::bit_width(stride)) - 1 : 0;
    uint32_t best = 0;
    double best_work = peak_work(ranges, stride, 0);
    for (uint32_t levels = 1; levels <= std::min(most, kMaxPeakLevels); ++levels) {
        double work = peak_work(ranges, stride, levels);
        if (work < best_work) {
            best = levels;
            best_work = work;
        }
    }
    return best;
}

// The larger of two powers; with no NaN about, exact whichever order.
inline double larger(double a, double b) { return a > b ? a : b; }

// A `PowerLevels` taken apart for a tight loop.
struct LevelLookup {
    const uint16_t* bucket_start;
    const double* at;
    uint64_t first_bucket;
    uint64_t last_bucket;
    bool one_step;

    template <bool kOneStep>
    uint32_t level(double power) const {
        uint64_t bits = std::bit_cast<uint64_t>(power);
        uint64_t bucket = std::clamp(bits >> kBucketShift, first_bucket, last_bucket);
        uint32_t level = bucket_start[bucket - first_bucket];
        // The NaN after the last step ends both forms at the top level.
        if constexpr (kOneStep) {
            level += at[level] <= power ? 1u : 0u;
        } else {
            while (at[level] <= power) ++level;
        }
        return bits > kInfBits ? 0u : level;  // NaN or negative: nothing lit
    }
};

LevelLookup lookup_of(const PowerLevels& levels) {
    return {levels.bucket_start.data(), levels.at.data(), levels.first_bucket, levels.last_bucket,
            levels.one_step};
}

// Scratch per thread: every pool thread paints its own rows.
thread_local std::vector<double> t_peak_table;
thread_local std::vector<float> t_db;
thread_local std::vector<uint32_t> t_levels;
thread_local std::vector<uint32_t> t_run_colors;

// Writes re^2 + im^2 of the first `bins` bins to `power`; false when any is
// NaN (hypot(inf, NaN) is inf while the square sum is NaN, so such spectra take
// the plain way). Bins past `bins` are shown by no column and not looked at.
bool bin_powers(const SpectrumView& spectrum, size_t bins, double* power) {
    // Two bins at a time in vector registers, as the compiler does not manage
    // for the interleaved input: squares of floats are exact in double, so
    // each sum is the same single rounding as re * re + im * im. A sum of two
    // squares is NaN exactly when one of its parts is, so the parts are tested.
    using Floats = float __attribute__((vector_size(16)));
    using Squares = double __attribute__((vector_size(32)));
    using Doubles = double __attribute__((vector_size(16)));
    using Ints = int32_t __attribute__((vector_size(16)));
    const float* re_im = spectrum.re_im;
    Ints nans{};
    size_t b = 0;
    for (; b + 2 <= bins; b += 2) {
        Floats parts;
        std::memcpy(&parts, re_im + 2 * b, sizeof parts);
        nans |= parts != parts;
        Squares squares = __builtin_convertvector(parts, Squares);
        squares *= squares;
        Doubles first = {squares[0], squares[1]};
        Doubles second = {squares[2], squares[3]};
        Doubles sums = __builtin_shufflevector(first, second, 0, 2) +
                       __builtin_shufflevector(first, second, 1, 3);
        std::memcpy(power + b, &sums, sizeof sums);
    }
    bool clean = (nans[0] | nans[1] | nans[2] | nans[3]) == 0;
    for (; b < bins; ++b) {
        double re = re_im[2 * b];
        double im = re_im[2 * b + 1];
        power[b] = re * re + im * im;
        clean = clean && power[b] == power[b];
    }
    return clean;
}

// The running peaks of one frame laid out as the plan says: level k at
// [k * stride, (k + 1) * stride), holding at i the largest power of bins
// i .. i + 2^k - 1, then one -1 for empty columns. Without NaN among the
// powers the larger of two is exact and repeats do no harm.
class PeakTable {
  public:
    // False when a power is NaN; the table is then unusable.
    bool fill(const SpectrumView& spectrum, const ColumnPeaks& plan) {
        plan_ = &plan;
        size_t stride = plan.stride;
        size_t size = stride * (plan.levels + 1) + 1;
        if (t_peak_table.size() < size) t_peak_table.resize(size);
        table_ = t_peak_table.data();
        if (!bin_powers(spectrum, stride, table_)) return false;
        for (uint32_t k = 1; k <= plan.levels; ++k) {
            size_t half = size_t{1} << (k - 1);
            const double* __restrict below = table_ + (k - 1) * stride;
            double* __restrict row = table_ + k * stride;
            for (size_t i = plan.level_from[k]; i < plan.level_to[k]; ++i) {
                double a = below[i];
                double b = below[i + half];
                row[i] = a > b ? a : b;
            }
        }
        table_[size - 1] = -1.0;
        return true;
    }

    // The level of every run's peak, into out[0 .. runs).
    void levels(const PowerLevels& levels, uint32_t* out) const {
        // Everything the loop reads sits in locals: the compiler then keeps it
        // in registers instead of reloading it for every run.
        LevelLookup lookup = lookup_of(levels);
        const PeakSlots* slots = plan_->run_slots.data();
        const double* table = table_;
        size_t runs = plan_->run_slots.size();
        if (lookup.one_step) {
            for (size_t r = 0; r < runs; ++r) {
                out[r] = lookup.level<true>(larger(table[slots[r].a], table[slots[r].b]));
            }
        } else {
            for (size_t r = 0; r < runs; ++r) {
                out[r] = lookup.level<false>(larger(table[slots[r].a], table[slots[r].b]));
            }
        }
        // The wide runs, whose slots both read -1, scan their bins.
        for (uint32_t r : plan_->wide) {
            const BinRange& range = plan_->run_ranges[r];
            double best = -1.0;
            for (size_t b = range.first; b <= range.last; ++b) best = larger(table[b], best);
            out[r] = level_of_power(levels, best);
        }
    }

  private:
    const ColumnPeaks* plan_ = nullptr;
    double* table_ = nullptr;
};

// A plan fits the ranges it was made for and a spectrum with all their bins.
// (It only ever reads its own table, so even a plan made for other ranges of
// the same count stays in bounds.)
bool plan_fits(const ColumnPeaks& plan, const std::vector<BinRange>& ranges, size_t bins) {
    return plan.run_of.size() == ranges.size() && plan.stride <= bins;
}

class PlainColumns {
  public:
    PlainColumns(std::span<const float> db, const RenderTables& tables,
                 const std::vector<BinRange>& ranges)
        : db_(db), tables_(tables), ranges_(ranges) {}
    ColumnLevel operator()(uint32_t c) const {
        float m = column_peak_db(db_, ranges_[c], tables_.db_floor);
        float v = level_fraction(m, tables_.db_floor, tables_.db_ceil);
        return {color_index(v), bar_height(v, tables_.live_fft_height)};
    }

  private:
    std::span<const float> db_;
    const RenderTables& tables_;
    const std::vector<BinRange>& ranges_;
};

void put_color(uint8_t* pixel, const Rgb& color) {
    pixel[0] = color.r;
    pixel[1] = color.g;
    pixel[2] = color.b;
}

void paint_row_plain(const PlainColumns& columns, const RenderTables& tables, uint8_t* row) {
    uint32_t width = static_cast<uint32_t>(tables.spectrogram_ranges.size());
    for (uint32_t c = 0; c < width; ++c) put_color(row + 3 * c, tables.colors[columns(c).color]);
}

void paint_row_fast(const PeakTable& peaks, const RenderTables& tables, const LevelSteps& steps,
                    uint8_t* row) {
    const ColumnPeaks& plan = steps.spectrogram_peaks;
    size_t runs = plan.run_slots.size();
    if (t_levels.size() < runs) t_levels.resize(runs);
    peaks.levels(steps.color, t_levels.data());
    // Each run's colour as four bytes, so a column is one load and one store;
    // the fourth byte lands on the next column, which is written after it.
    if (t_run_colors.size() < runs) t_run_colors.resize(runs);
    uint32_t* run_colors = t_run_colors.data();
    const uint32_t* levels = t_levels.data();
    const Rgb* colors = tables.colors.data();
    for (size_t r = 0; r < runs; ++r) {
        const Rgb& color = colors[levels[r]];
        run_colors[r] = color.r | (uint32_t{color.g} << 8) | (uint32_t{color.b} << 16);
    }
    if constexpr (std::endian::native == std::endian::little) {
        const uint32_t* run_of = plan.run_of.data();
        size_t width = plan.run_of.size();
        for (size_t c = 0; c + 1 < width; ++c) std::memcpy(row + 3 * c, &run_colors[run_of[c]], 4);
        if (width > 0) put_color(row + 3 * (width - 1), colors[levels[run_of[width - 1]]]);
    } else {
        for (size_t c = 0; c < plan.run_of.size(); ++c) {
            put_color(row + 3 * c, colors[levels[plan.run_of[c]]]);
        }
    }
}

// Colours each column from the bottom up to its bar height, black above.
void paint_bars(const RenderTables& tables, const std::vector<ColumnLevel>& levels,
                PixelBuffer& picture) {
    uint32_t width = static_cast<uint32_t>(levels.size());
    uint32_t height = tables.live_fft_height;
    picture.width = width;
    picture.height = height;
    size_t row_bytes = static_cast<size_t>(width) * 3;
    picture.bytes.resize(row_bytes * height);
    if (width == 0 || height == 0) return;

    // The bottom row is lit wherever a bar stands; each row above is the row
    // below it minus the bars that end there. Copying rows upwards writes the
    // picture once, in memory order.
    std::vector<uint32_t> ending_below(height + 2, 0);
    for (uint32_t c = 0; c < width; ++c) ++ending_below[levels[c].bar + 1];
    for (size_t i = 1; i < ending_below.size(); ++i) ending_below[i] += ending_below[i - 1];
    std::vector<uint32_t> by_height(width);  // columns grouped by bar height
    std::vector<uint32_t> fill(ending_below.begin(), ending_below.end() - 1);
    for (uint32_t c = 0; c < width; ++c) by_height[fill[levels[c].bar]++] = c;

    uint8_t* bottom = picture.bytes.data() + (height - 1) * row_bytes;
    for (uint32_t c = 0; c < width; ++c) {
        put_color(bottom + 3 * c, levels[c].bar > 0 ? tables.colors[levels[c].color] : Rgb{});
    }
    for (uint32_t from_bottom = 1; from_bottom < height; ++from_bottom) {
        uint8_t* out = picture.bytes.data() + (height - 1 - from_bottom) * row_bytes;
        std::memcpy(out, out + row_bytes, row_bytes);
        for (uint32_t i = ending_below[from_bottom]; i < ending_below[from_bottom + 1]; ++i) {
            put_color(out + 3 * by_height[i], Rgb{});
        }
    }
}

std::vector<ColumnLevel> plain_bar_levels(const PlainColumns& columns, uint32_t width) {
    std::vector<ColumnLevel> levels(width);
    for (uint32_t c = 0; c < width; ++c) levels[c] = columns(c);
    return levels;
}

std::vector<ColumnLevel> fast_bar_levels(const PeakTable& peaks, const LevelSteps& steps) {
    const ColumnPeaks& plan = steps.live_peaks;
    std::vector<uint32_t> colors(plan.run_slots.size());
    std::vector<uint32_t> bars(plan.run_slots.size());
    peaks.levels(steps.color, colors.data());
    peaks.levels(steps.bar, bars.data());
    std::vector<ColumnLevel> levels(plan.run_of.size());
    for (size_t c = 0; c < levels.size(); ++c) {
        uint32_t run = plan.run_of[c];
        levels[c] = {static_cast<uint8_t>(colors[run]), bars[run]};
    }
    return levels;
}

std::span<const float> plain_db(const SpectrumView& spectrum) {
    t_db.resize(spectrum.bins);
    for (size_t b = 0; b < spectrum.bins; ++b) {
        t_db[b] = magnitude_db(spectrum.re_im[2 * b], spectrum.re_im[2 * b + 1], spectrum.scale);
    }
    return t_db;
}

}  // namespace

uint32_t level_of_power(const PowerLevels& levels, double power) {
    LevelLookup lookup = lookup_of(levels);
    return lookup.one_step ? lookup.level<true>(power) : lookup.level<false>(power);
}

ColumnPeaks plan_column_peaks(const std::vector<BinRange>& ranges) {
    ColumnPeaks plan;
    uint64_t stride = 0;
    for (const BinRange& range : ranges) {
        if (range.first <= range.last) stride = std::max<uint64_t>(stride, range.last + 1ull);
    }
    if (stride > kMaxPlannedBins) {
        // No transform has that many bins; such columns are painted the plain way.
        plan.stride = std::numeric_limits<uint32_t>::max();
        return plan;
    }
    plan.stride = static_cast<uint32_t>(stride);
    plan.levels = best_peak_levels(ranges, plan.stride);
    plan.level_from.assign(plan.levels + 1, plan.stride);
    plan.level_to.assign(plan.levels + 1, 0);
    auto need = [&](uint32_t k, uint32_t from, uint32_t to) {
        plan.level_from[k] = std::min(plan.level_from[k], from);
        plan.level_to[k] = std::max(plan.level_to[k], to);
    };
    uint32_t empty = plan.stride * (plan.levels + 1);  // the slot holding -1
    plan.run_of.reserve(ranges.size());
    for (const BinRange& range : ranges) {
        if (plan.run_ranges.empty() || !(plan.run_ranges.back() == range)) {
            auto run = static_cast<uint32_t>(plan.run_ranges.size());
            PeakSlots slots{empty, empty};
            if (range.first <= range.last) {
                uint32_t length = range.last - range.first + 1;
                uint32_t k = static_cast<uint32_t>(std::bit_width(length)) - 1;
                if (k <= plan.levels) {
                    uint32_t second = range.last + 1 - (1u << k);
                    slots = {k * plan.stride + range.first, k * plan.stride + second};
                    need(k, range.first, second + 1);
                } else {
                    plan.wide.push_back(run);
                }
            }
            plan.run_slots.push_back(slots);
            plan.run_ranges.push_back(range);
        }
        plan.run_of.push_back(static_cast<uint32_t>(plan.run_ranges.size()) - 1);
    }
    // Level k at i is built from level k - 1 at i and i + 2^(k - 1).
    for (uint32_t k = plan.levels; k >= 2; --k) {
        if (plan.level_from[k] < plan.level_to[k]) {
            need(k - 1, plan.level_from[k], plan.level_to[k] + (1u << (k - 1)));
        }
    }
    return plan;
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
    steps.spectrogram_peaks = plan_column_peaks(tables.spectrogram_ranges);
    steps.live_peaks = plan_column_peaks(tables.live_fft_ranges);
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
    paint_row_plain(PlainColumns(db, tables, tables.spectrogram_ranges), tables, row);
}

void paint_spectrogram_row(const SpectrumView& spectrum, const RenderTables& tables,
                           const LevelSteps& steps, uint8_t* row) {
    const ColumnPeaks& plan = steps.spectrogram_peaks;
    PeakTable peaks;
    if (plan_fits(plan, tables.spectrogram_ranges, spectrum.bins) && peaks.fill(spectrum, plan)) {
        paint_row_fast(peaks, tables, steps, row);
    } else {
        paint_row_from_db(plain_db(spectrum), tables, row);
    }
}

void paint_live_fft_from_db(std::span<const float> db, const RenderTables& tables,
                            PixelBuffer& picture) {
    const auto& ranges = tables.live_fft_ranges;
    PlainColumns columns(db, tables, ranges);
    paint_bars(tables, plain_bar_levels(columns, static_cast<uint32_t>(ranges.size())), picture);
}

void paint_live_fft(const SpectrumView& spectrum, const RenderTables& tables,
                    const LevelSteps& steps, PixelBuffer& picture) {
    const ColumnPeaks& plan = steps.live_peaks;
    PeakTable peaks;
    if (plan_fits(plan, tables.live_fft_ranges, spectrum.bins) && peaks.fill(spectrum, plan)) {
        paint_bars(tables, fast_bar_levels(peaks, steps), picture);
    } else {
        paint_live_fft_from_db(plain_db(spectrum), tables, picture);
    }
}
