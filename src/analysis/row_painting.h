#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "pixbuf/pixel_buffer.h"
#include "viz/render_tables.h"

// Turning one spectrum into pixels: a spectrogram row or the live FFT bars.
//
// The plain way converts every bin to dB, takes the largest dB value under each
// column and maps it to a colour index (and a bar height). The fast way gives
// the same pixels with far less work. hypotf(re, im) is the float rounding of
// sqrt(re^2 + im^2) summed in double (squares of floats are exact in double),
// and the whole chain from that power to the colour index is monotonic, so a
// column only needs the largest power under it, and that power is placed
// among precomputed step powers instead of going through sqrt and log10.
// The largest power under a column comes from a table of running peaks (see
// `ColumnPeaks`), so there is no loop per column whose length the branch
// predictor would have to guess.

// The transform output of one frame: `bins` complex values, re/im interleaved.
struct SpectrumView {
    const float* re_im = nullptr;
    size_t bins = 0;
    float scale = 1.0f;  // amplitude scale of the plan (2 / window_sum)
};

// Level (colour index or bar height) as a step function of the bin power.
struct PowerLevels {
    // at[j - 1]: the smallest power that reaches level j; levels no power
    // reaches are left out. One NaN follows, so a lookup may look one past
    // the top level without a bounds check (nothing compares below NaN).
    std::vector<double> at;
    uint32_t top = 0;  // the highest reachable level
    // Level at the lowest power of each bucket of the power's top bits, so a
    // lookup starts at most a step or two below its answer. Only the buckets
    // first_bucket..last_bucket are kept: every power below them is level 0,
    // every power above them the top level.
    uint64_t first_bucket = 0;
    uint64_t last_bucket = 0;
    std::vector<uint16_t> bucket_start;
    bool one_step = true;  // no bucket holds more than one step
};

uint32_t level_of_power(const PowerLevels& levels, double power);

// Where each column's peak power comes from, for one set of column ranges.
// A frame's powers are extended into running peaks over 1, 2, 4, ... bins
// (`levels` doublings, each level `stride` values long); two overlapping runs
// cover any column, so its peak is the larger of two table slots.
struct PeakSlots {
    uint32_t a = 0;
    uint32_t b = 0;
};

struct ColumnPeaks {
    uint32_t stride = 0;  // one past the highest bin any column shows
    uint32_t levels = 0;
    // Neighbouring columns often show the same bins (a log axis spreads its
    // lowest bins over many columns), so peaks are found once per run of equal
    // ranges. Per run: the two slots (an empty range reads a slot holding -1)
    // and the range itself.
    std::vector<PeakSlots> run_slots;
    std::vector<BinRange> run_ranges;
    std::vector<uint32_t> run_of;  // per column
    std::vector<uint32_t> wide;    // runs wider than the top level: scanned bin by bin
    // Per level from 1 up: the part of the level some run reads, directly or
    // through a level above it; only that part is built.
    std::vector<uint32_t> level_from;
    std::vector<uint32_t> level_to;
};

ColumnPeaks plan_column_peaks(const std::vector<BinRange>& ranges);

// Found by bisection over the double values with the plain dB mapping itself.
struct LevelSteps {
    PowerLevels color;
    PowerLevels bar;
    ColumnPeaks spectrogram_peaks;
    ColumnPeaks live_peaks;
};

// The fast painting below takes steps built from the same tables it is given.
LevelSteps build_level_steps(const RenderTables& tables, float scale);

// Largest dB value of the bins first..last (bins past the end are ignored),
// or db_floor when none is larger; NaN never wins.
float column_peak_db(std::span<const float> db, BinRange range, float db_floor);

// One spectrogram row, 3 bytes per column of `spectrogram_ranges`.
void paint_row_from_db(std::span<const float> db, const RenderTables& tables, uint8_t* row);
void paint_spectrogram_row(const SpectrumView& spectrum, const RenderTables& tables,
                           const LevelSteps& steps, uint8_t* row);

// The live FFT bars: one column per `live_fft_ranges`, `live_fft_height` rows,
// each column coloured from the bottom up to its level, black above. The
// picture is resized to fit; every pixel is written.
void paint_live_fft_from_db(std::span<const float> db, const RenderTables& tables,
                            PixelBuffer& picture);
void paint_live_fft(const SpectrumView& spectrum, const RenderTables& tables,
                    const LevelSteps& steps, PixelBuffer& picture);
