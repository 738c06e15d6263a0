#pragma once

#include <cstdint>
#include <vector>

#include "config/config.h"
#include "viz/bin_ranges.h"
#include "viz/colormap.h"

// Everything the painting needs, derived from the configuration and the view
// size; rebuilt whenever either changes, shared read-only while painting.
struct RenderTables {
    std::vector<BinRange> spectrogram_ranges;
    std::vector<BinRange> live_fft_ranges;
    ColorTable colors{};
    uint32_t live_fft_height = 0;
    float db_floor = -90.0f;
    float db_ceil = -10.0f;
};

// `fft_size` is the size of the running analysis, which may differ from the
// configuration's until the program restarts.
RenderTables build_render_tables(const Config& config, uint32_t fft_size, uint32_t rate,
                                 uint32_t spectrogram_width, uint32_t live_fft_width,
                                 uint32_t live_fft_height);

// Where a level m sits between db_floor (0) and db_ceil (1), limited to 0..1;
// NaN stays NaN so that the callers below can map it to black.
float level_fraction(float m, float db_floor, float db_ceil);

// Colour table index for a fraction: truncated, not rounded; NaN gives 0.
uint8_t color_index(float v);

// Bar height in pixels for a fraction, truncated; NaN gives 0, never above height.
uint32_t bar_height(float v, uint32_t height);
