#include "analysis/row_painting.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "analysis/fft/spectrum.h"

namespace {

float literal_peak(const SpectrumView& spectrum, BinRange range, float db_floor) {
    float m = db_floor;
    for (size_t b = range.first; b <= range.last && b < spectrum.bins; ++b) {
        float db = magnitude_db(spectrum.re_im[2 * b], spectrum.re_im[2 * b + 1], spectrum.scale);
        if (db > m) m = db;
    }
    return m;
}

// Neighbouring columns often share their winning bin (wide low-frequency
// columns on a log axis all show bin 1), so the last conversion is kept.
class FastPeaks {
  public:
    explicit FastPeaks(const SpectrumView& spectrum) : spectrum_(spectrum) {}

    float operator()(BinRange range, float db_floor) {
        const float* re_im = spectrum_.re_im;
        size_t end = std::min<size_t>(static_cast<size_t>(range.last) + 1, spectrum_.bins);
        // Squares of floats are exact in double and the sum rounds monotonically,
        // the same sum hypotf itself takes the root of; the winner therefore has
        // the largest hypot and, through the monotonic dB mapping, the largest dB.
        double best = -1.0;
        size_t best_bin = 0;
        for (size_t b = range.first; b < end; ++b) {
            double re = re_im[2 * b];
            double im = re_im[2 * b + 1];
            double power = re * re + im * im;
            if (power > best) {
                best = power;
                best_bin = b;
            } else if (std::isnan(power)) {
                // hypot(inf, NaN) is inf but the square sum is NaN: let the
                // literal form decide such columns.
                return literal_peak(spectrum_, range, db_floor);
            }
        }
        if (best < 0.0) return db_floor;
        if (best_bin != cached_bin_) {
            cached_bin_ = best_bin;
            cached_db_ =
                magnitude_db(re_im[2 * best_bin], re_im[2 * best_bin + 1], spectrum_.scale);
        }
        return cached_db_ > db_floor ? cached_db_ : db_floor;
    }

  private:
    SpectrumView spectrum_;
    size_t cached_bin_ = SIZE_MAX;
    float cached_db_ = 0.0f;
};

template <class Peak>
void paint_row(const RenderTables& tables, uint8_t* row, Peak&& peak) {
    for (const BinRange& range : tables.spectrogram_ranges) {
        float m = peak(range, tables.db_floor);
        const Rgb& color =
            tables.colors[color_index(level_fraction(m, tables.db_floor, tables.db_ceil))];
        row[0] = color.r;
        row[1] = color.g;
        row[2] = color.b;
        row += 3;
    }
}

template <class Peak>
void paint_bars(const RenderTables& tables, PixelBuffer& picture, Peak&& peak) {
    uint32_t width = static_cast<uint32_t>(tables.live_fft_ranges.size());
    uint32_t height = tables.live_fft_height;
    picture.width = width;
    picture.height = height;
    picture.bytes.resize(static_cast<size_t>(width) * height * 3);
    if (width == 0 || height == 0) return;

    std::vector<Rgb> colors(width);
    std::vector<uint32_t> heights(width);
    for (uint32_t c = 0; c < width; ++c) {
        float m = peak(tables.live_fft_ranges[c], tables.db_floor);
        float v = level_fraction(m, tables.db_floor, tables.db_ceil);
        colors[c] = tables.colors[color_index(v)];
        heights[c] = bar_height(v, height);
    }
    // Row by row so the writes run through memory in order; row y (from the
    // top) is lit in every column whose bar is taller than height - 1 - y.
    uint8_t* out = picture.bytes.data();
    for (uint32_t y = 0; y < height; ++y) {
        uint32_t from_bottom = height - 1 - y;
        for (uint32_t c = 0; c < width; ++c) {
            bool lit = heights[c] > from_bottom;
            out[0] = lit ? colors[c].r : 0;
            out[1] = lit ? colors[c].g : 0;
            out[2] = lit ? colors[c].b : 0;
            out += 3;
        }
    }
}

}  // namespace

float column_peak_db(std::span<const float> db, BinRange range, float db_floor) {
    float m = db_floor;
    for (size_t b = range.first; b <= range.last && b < db.size(); ++b) {
        if (db[b] > m) m = db[b];
    }
    return m;
}

float column_peak_db(const SpectrumView& spectrum, BinRange range, float db_floor) {
    return FastPeaks(spectrum)(range, db_floor);
}

void paint_row_from_db(std::span<const float> db, const RenderTables& tables, uint8_t* row) {
    paint_row(tables, row,
              [&](BinRange range, float floor) { return column_peak_db(db, range, floor); });
}

void paint_spectrogram_row(const SpectrumView& spectrum, const RenderTables& tables, uint8_t* row) {
    paint_row(tables, row, FastPeaks(spectrum));
}

void paint_live_fft(const SpectrumView& spectrum, const RenderTables& tables,
                    PixelBuffer& picture) {
    paint_bars(tables, picture, FastPeaks(spectrum));
}

void paint_live_fft_from_db(std::span<const float> db, const RenderTables& tables,
                            PixelBuffer& picture) {
    paint_bars(tables, picture,
               [&](BinRange range, float floor) { return column_peak_db(db, range, floor); });
}
