/*
 * Supplies the default settings record and repairs a loaded one into ranges the rest of the
 * program can use. config_default takes the member initializers of Config and adds four input
 * tiles. sanitize_config first swaps non-finite floats for the defaults of a fresh Config, then
 * clamps the integers, orders the paired bounds, fixes the scale name and trims the tile list.
 */
#include "config/config.h"

#include <algorithm>
#include <cmath>

namespace {

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Smallest power of two not below value: 0 and 1 give 1, 1000 gives 1024.
uint64_t next_power_of_two(uint64_t value) {
    uint64_t power = 1;
    while (power < value) power <<= 1;
    return power;
}

// Non-finite values would survive the repairs and make the file unreadable; they
// take the key's default.
void replace_non_finite(float& value, float fallback) {
    if (!std::isfinite(value)) value = fallback;
}

void clamp_float(float& value, float low, float high) { value = std::clamp(value, low, high); }

}  // namespace

Config config_default() {
    Config config;
    // Four tiles for input bits 0 to 3, kept in the order listed here, not sorted by index.
    config.input_leds = {
        {3, "#3882f6", "binary_sensor.tarvo_input_3"},
        {0, "#f1c40f", "binary_sensor.tarvo_input_0"},
        {2, "#e74c3c", "binary_sensor.tarvo_input_2"},
        {1, "#2ecc71", "binary_sensor.tarvo_input_1"},
    };
    return config;
}

bool is_hex_color_text(const std::string& text) {
    // Exactly '#' plus six hex digits, so "#fff" and "#rrggbbaa" are both rejected.
    return text.size() == 7 && text[0] == '#' &&
           std::all_of(text.begin() + 1, text.end(), is_hex_digit);
}

void sanitize_config(Config& config) {
    // A plain Config, not config_default(), supplies the fallbacks; only its float fields are
    // read.
    const Config defaults;
    for (auto [value, fallback] :
         {std::pair{&config.db_floor, defaults.db_floor},
          std::pair{&config.db_ceil, defaults.db_ceil},
          std::pair{&config.min_freq, defaults.min_freq},
          std::pair{&config.max_freq, defaults.max_freq},
          std::pair{&config.dba_cal, defaults.dba_cal},
          std::pair{&config.dba_min, defaults.dba_min},
          std::pair{&config.dba_max, defaults.dba_max},
          std::pair{&config.lufs_target, defaults.lufs_target},
          std::pair{&config.lufs_tolerance, defaults.lufs_tolerance},
          std::pair{&config.lufs_transition, defaults.lufs_transition},
          std::pair{&config.lufs_window_secs, defaults.lufs_window_secs}}) {
        // Runs before the range checks: a NaN fails every comparison, so std::clamp and the tests
        // below would let it through.
        replace_non_finite(*value, fallback);
    }

    for (InputConfig* input : {&config.fft_input, &config.loudness_input}) {
        // A channel past the last one a device is opened with becomes 255.
        input->channel = std::min<uint64_t>(input->channel, kMaxCaptureChannels - 1u);
    }
    config.frame_rate = std::clamp<uint32_t>(config.frame_rate, 1, 60);
    // Clamped before rounding up: 3000 becomes 4096, and 100000 becomes 8192, which is already a
    // power of two.
    config.fft_size = next_power_of_two(std::clamp<uint64_t>(config.fft_size, 256, 8192));
    config.audio_buffer = std::clamp<uint32_t>(config.audio_buffer, 64, 16384);
    config.fft_overlap = std::clamp<uint32_t>(config.fft_overlap, 1, 8);
    // The floor anchors the fix: floor -10 with ceil -20 gives ceil -9.
    if (config.db_ceil <= config.db_floor) config.db_ceil = config.db_floor + 1.0f;
    if (config.min_freq < 1.0f) config.min_freq = 1.0f;
    if (config.max_freq <= config.min_freq) config.max_freq = config.min_freq + 1.0f;
    // An empty or unknown scale, including the empty default, is derived from log_freq.
    if (config.freq_scale != "linear" && config.freq_scale != "log" && config.freq_scale != "mel") {
        config.freq_scale = config.log_freq ? "log" : "linear";
    }
    if (config.dba_max <= config.dba_min) config.dba_max = config.dba_min + 1.0f;
    clamp_float(config.lufs_target, -60.0f, 0.0f);
    clamp_float(config.lufs_tolerance, 0.1f, 20.0f);
    clamp_float(config.lufs_transition, 0.1f, 40.0f);
    clamp_float(config.lufs_window_secs, 1.0f, 120.0f);

    if (config.input_leds.size() > kMaxTiles) config.input_leds.resize(kMaxTiles);
    for (InputLedCfg& tile : config.input_leds) {
        // Bits above 31 are clamped, not rejected.
        tile.index = std::min<uint64_t>(tile.index, 31);
        // A malformed color falls back to grey instead of failing the load.
        if (!is_hex_color_text(tile.color)) tile.color = "#888888";
    }
}
