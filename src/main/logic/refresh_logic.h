#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/config.h"
#include "state/levels.h"
#include "state/shared_state.h"

// The pure steps of the refresh tick: everything that turns the shared state and
// the window size into property values, without touching the window.

// Window size in logical pixels, from the device size and the scale factor.
struct LogicalSize {
    double scale = 1.0;  // device pixels per logical pixel, at least 0.01
    double width = 0.0;
    double height = 1.0;  // at least 1
};
LogicalSize logical_window_size(double device_width, double device_height, double scale);

struct LayoutSizes {
    float meters_width = 0.0f;
    float live_fft_height = 0.0f;
    bool live_fft_visible = false;
    bool meters_visible = false;
};
LayoutSizes layout_sizes(double width, double height, bool show_fft, bool show_meters);

// The pixel sizes the analysis thread paints, or the unchanged `previous` when the
// spectrogram area is not laid out yet (either side below 2).
ViewGeometry view_geometry_for(double scale, double spectrogram_width, double spectrogram_height,
                               double strip_height, bool strip_visible,
                               const ViewGeometry& previous);
bool same_geometry(const ViewGeometry& a, const ViewGeometry& b);

struct StatusBanner {
    std::string text;  // empty: no banner
    uint32_t rgb = 0;  // 0xRRGGBB
};
StatusBanner status_banner(int32_t throttle_bits, bool audio_ok);

struct LevelTexts {
    std::string momentary;
    std::string short_term;
    std::string integrated;
    std::string true_peak;
    std::string dba;
    std::string long_term;
    std::string long_term_caption;
};

struct LevelBars {
    float momentary = 0.0f;
    float lufs_long = 0.0f;
    float dba = 0.0f;
    float dba_long = 0.0f;
    float tp_short = 0.0f;
    float tp_long = 0.0f;
};

// The configuration values the level panel depends on.
struct LevelSettings {
    float dba_min = -60.0f;
    float dba_max = 0.0f;
    float lufs_target = -23.0f;
    float lufs_tolerance = 1.0f;
    float lufs_transition = 4.0f;
    float lufs_window_secs = 20.0f;

    bool operator==(const LevelSettings&) const = default;
};
LevelSettings level_settings_of(const Config& config);

// "—" at or below -119, else the value with one decimal and the unit.
std::string level_text(float value, const char* unit);
LevelTexts level_texts(const Levels& levels, const LevelSettings& settings);
LevelBars level_bars(const Levels& levels, const LevelSettings& settings);
uint32_t long_term_rgb(float long_term, float target, float tolerance, float transition);

struct TileLampRow {
    bool active = false;
    uint32_t rgb = 0x888888;
};
std::vector<TileLampRow> tile_lamps_for(const std::vector<InputLedCfg>& leds, uint32_t input_mask);
