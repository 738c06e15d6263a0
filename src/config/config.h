#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct InputConfig {
    std::string device;  // empty: the system's default capture device
    uint64_t channel = 0;
    bool operator==(const InputConfig&) const = default;
};

struct InputLedCfg {
    uint64_t index = 0;  // input bit 0..31
    std::string color;   // "#rrggbb"
    std::string entity;  // Home Assistant entity id, empty for none
    bool operator==(const InputLedCfg&) const = default;
};

// Every setting of the program. Field order is the key order of the file.
struct Config {
    InputConfig fft_input{"", 0};
    InputConfig loudness_input{"", 1};
    uint64_t fft_size = 2048;
    uint32_t audio_buffer = 1024;
    uint32_t fft_overlap = 4;
    float db_floor = -90.0f;
    float db_ceil = -10.0f;
    float min_freq = 20.0f;
    float max_freq = 20000.0f;
    bool log_freq = true;
    std::string freq_scale;
    std::string colormap = "inferno";
    uint32_t frame_rate = 30;
    bool show_fft = true;
    bool show_meters = true;
    uint16_t web_port = 8080;
    int32_t alsa_card = -1;
    std::string ha_url = "http://homeassistant.local";
    std::string ha_token;
    std::string inputs_url;
    std::vector<InputLedCfg> input_leds;
    float dba_cal = 0.0f;
    float dba_min = -60.0f;
    float dba_max = 0.0f;
    float lufs_target = -23.0f;
    float lufs_tolerance = 1.0f;
    float lufs_transition = 4.0f;
    float lufs_window_secs = 20.0f;

    bool operator==(const Config&) const = default;
};

inline constexpr size_t kMaxTiles = 16;

// The most channels a capture device is opened with; a capture input's
// channel is one of them.
inline constexpr uint16_t kMaxCaptureChannels = 256;

// The defaults, with the four default tiles. Not yet sanitized: `freq_scale` is empty.
Config config_default();

// Repairs the record in place (clamps, fallbacks). Sanitizing twice changes nothing.
void sanitize_config(Config& config);

// True when the six characters after "#" are hexadecimal digits.
bool is_hex_color_text(const std::string& text);
