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

// The transform output of one frame: `bins` complex values, re/im interleaved.
struct SpectrumView {
    const float* re_im = nullptr;
    size_t bins = 0;
    float scale = 1.0f;  // amplitude scale of the plan (2 / window_sum)
};

// Level (colour index or bar height) as a step function of the bin power.
struct PowerLevels {
    // at[j - 1]: the smallest power that reaches level j; levels no power
    // reaches are left out.
    std::vector<double> at;
    // Level at the lowest power of each bucket of the power's top bits, so a
    // lookup starts at most a step or two below its answer.
    std::vector<uint16_t> bucket_start;
};

uint32_t level_of_power(const PowerLevels& levels, double power);

// Found by bisection over the double values with the plain dB mapping itself.
struct LevelSteps {
    PowerLevels color;
    PowerLevels bar;
};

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
