#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "pixbuf/pixel_buffer.h"
#include "viz/render_tables.h"

// Turning one spectrum into pixels: a spectrogram row or the live FFT bars.
//
// The literal way converts every bin to dB and takes the largest dB value under
// each column. The fast way compares squared magnitudes and converts only the
// winning bin of each column: the dB mapping is monotonic, so both give the
// same value and the same pixels, while skipping a hypot and a log10 per bin.

// The transform output of one frame: `bins` complex values, re/im interleaved.
struct SpectrumView {
    const float* re_im = nullptr;
    size_t bins = 0;
    float scale = 1.0f;  // amplitude scale of the plan (2 / window_sum)
};

// Largest dB value of the bins first..last (bins past the end are ignored),
// or db_floor when none is larger; NaN never wins.
float column_peak_db(std::span<const float> db, BinRange range, float db_floor);
float column_peak_db(const SpectrumView& spectrum, BinRange range, float db_floor);

// One spectrogram row, 3 bytes per column of `spectrogram_ranges`.
void paint_row_from_db(std::span<const float> db, const RenderTables& tables, uint8_t* row);
void paint_spectrogram_row(const SpectrumView& spectrum, const RenderTables& tables, uint8_t* row);

// The live FFT bars: one column per `live_fft_ranges`, `live_fft_height` rows,
// each column coloured from the bottom up to its level, black above. The
// picture is resized to fit; every pixel is written.
void paint_live_fft(const SpectrumView& spectrum, const RenderTables& tables, PixelBuffer& picture);
void paint_live_fft_from_db(std::span<const float> db, const RenderTables& tables,
                            PixelBuffer& picture);
