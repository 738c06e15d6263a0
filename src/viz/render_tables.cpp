/*
 * Builds the per-view lookup tables and maps dB levels to colour indices and bar heights. Both
 * range lists use the same axis settings, so the spectrogram and the live FFT put any frequency
 * over the same axis fraction.
 */
#include "viz/render_tables.h"

RenderTables build_render_tables(const Config& config, uint32_t fft_size, uint32_t rate,
                                 uint32_t spectrogram_width, uint32_t live_fft_width,
                                 uint32_t live_fft_height) {
    RenderTables tables;
    tables.spectrogram_ranges = build_bin_ranges(
        spectrogram_width, fft_size, rate, config.freq_scale, config.min_freq, config.max_freq);
    tables.live_fft_ranges = build_bin_ranges(live_fft_width, fft_size, rate, config.freq_scale,
                                              config.min_freq, config.max_freq);
    tables.colors = color_table_for(config.colormap);
    tables.live_fft_height = live_fft_height;
    tables.db_floor = config.db_floor;
    tables.db_ceil = config.db_ceil;
    return tables;
}

float level_fraction(float m, float db_floor, float db_ceil) {
    // Example: m -50, floor -90 and ceil -10 give 0.5. Comparisons with NaN are false, so NaN
    // passes through both checks.
    float v = (m - db_floor) / (db_ceil - db_floor);
    if (v < 0.0f) return 0.0f;
    if (v > 1.0f) return 1.0f;
    return v;
}

uint8_t color_index(float v) {
    // Example: 0.5 gives 127.5, which truncates to 127; only v = 1 reaches 255.
    float scaled = v * 255.0f;
    if (!(scaled > 0.0f)) return 0;
    if (scaled >= 255.0f) return 255;
    return static_cast<uint8_t>(scaled);
}

uint32_t bar_height(float v, uint32_t height) {
    // Example: height 100 and v 0.999 give 99.9, which truncates to 99.
    float scaled = v * static_cast<float>(height);
    if (!(scaled > 0.0f)) return 0;
    if (scaled >= static_cast<float>(height)) return height;
    return static_cast<uint32_t>(scaled);
}
