#include "config/saved_settings.h"

#include <algorithm>

#include "config/text_format.h"

namespace {

std::string device_for_index(int32_t index, const std::vector<std::string>& names) {
    if (index >= 1 && static_cast<size_t>(index) <= names.size()) return names[index - 1];
    return "";
}

uint64_t channel_from(float value) { return round_saturating<uint64_t>(value); }

uint32_t at_least_one(float value) {
    return std::max<uint32_t>(1, round_saturating<uint32_t>(value));
}

}  // namespace

int32_t device_index(const std::vector<std::string>& names, const std::string& device) {
    if (device.empty()) return 0;
    auto found = std::find(names.begin(), names.end(), device);
    return found == names.end() ? 0 : static_cast<int32_t>(found - names.begin()) + 1;
}

DialogSettings dialog_settings_from_config(const Config& c, const std::vector<std::string>& names) {
    DialogSettings d;
    d.fft_device_index = device_index(names, c.fft_input.device);
    d.loudness_device_index = device_index(names, c.loudness_input.device);
    d.fft_device_filled_index = d.fft_device_index;
    d.fft_device_filled_name = c.fft_input.device;
    d.loudness_device_filled_index = d.loudness_device_index;
    d.loudness_device_filled_name = c.loudness_input.device;
    d.fft_channel = static_cast<float>(c.fft_input.channel);
    d.loudness_channel = static_cast<float>(c.loudness_input.channel);
    d.fft_size_text = std::to_string(c.fft_size);
    d.audio_buffer_text = std::to_string(c.audio_buffer);
    d.fft_overlap_value = static_cast<float>(c.fft_overlap);
    d.frame_rate_value = static_cast<float>(c.frame_rate);
    d.db_floor_value = c.db_floor, d.db_ceil_value = c.db_ceil;
    d.min_freq_value = c.min_freq, d.max_freq_value = c.max_freq;
    d.freq_scale_choice = c.freq_scale;
    d.colormap_choice = c.colormap;
    d.show_fft_setting = c.show_fft, d.show_meters_setting = c.show_meters;
    d.dba_cal_value = c.dba_cal, d.dba_min_value = c.dba_min, d.dba_max_value = c.dba_max;
    d.lufs_target_value = c.lufs_target, d.lufs_tolerance_value = c.lufs_tolerance;
    d.lufs_transition_value = c.lufs_transition, d.lufs_window_value = c.lufs_window_secs;
    for (const InputLedCfg& tile : c.input_leds) {
        d.tiles.push_back({tile.entity, parse_color_text(tile.color),
                           static_cast<int32_t>(std::min<uint64_t>(tile.index, INT32_MAX))});
    }
    return d;
}

std::optional<uint64_t> parse_unsigned_text(const std::string& text, uint64_t max) {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        uint64_t digit = static_cast<uint64_t>(c - '0');
        if (value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::vector<InputLedCfg> tiles_to_input_leds(const std::vector<TileSetting>& tiles) {
    std::vector<InputLedCfg> leds;
    for (const TileSetting& tile : tiles) {
        leds.push_back({tile.number < 0 ? 0u : static_cast<uint64_t>(tile.number),
                        color_text(tile.rgb), tile.entity});
    }
    return leds;
}

bool needs_restart(const Config& before, const Config& after) {
    return before.fft_input != after.fft_input || before.loudness_input != after.loudness_input ||
           before.fft_size != after.fft_size || before.audio_buffer != after.audio_buffer;
}

Config config_from_dialog(const DialogSettings& d, const Config& old,
                          const std::vector<std::string>& names) {
    Config c = old;
    c.fft_input.device = d.fft_device_index == d.fft_device_filled_index
                             ? d.fft_device_filled_name
                             : device_for_index(d.fft_device_index, names);
    c.loudness_input.device = d.loudness_device_index == d.loudness_device_filled_index
                                  ? d.loudness_device_filled_name
                                  : device_for_index(d.loudness_device_index, names);
    c.fft_input.channel = channel_from(d.fft_channel);
    c.loudness_input.channel = channel_from(d.loudness_channel);
    c.fft_size = parse_unsigned_text(d.fft_size_text, UINT64_MAX).value_or(old.fft_size);
    c.audio_buffer = static_cast<uint32_t>(
        parse_unsigned_text(d.audio_buffer_text, UINT32_MAX).value_or(old.audio_buffer));
    c.fft_overlap = at_least_one(d.fft_overlap_value);
    c.db_floor = d.db_floor_value, c.db_ceil = d.db_ceil_value;
    c.min_freq = d.min_freq_value, c.max_freq = d.max_freq_value;
    c.freq_scale = d.freq_scale_choice;
    c.colormap = d.colormap_choice;
    c.frame_rate = at_least_one(d.frame_rate_value);
    c.show_fft = d.show_fft_setting, c.show_meters = d.show_meters_setting;
    c.input_leds = tiles_to_input_leds(d.tiles);
    c.dba_cal = d.dba_cal_value, c.dba_min = d.dba_min_value, c.dba_max = d.dba_max_value;
    c.lufs_target = d.lufs_target_value, c.lufs_tolerance = d.lufs_tolerance_value;
    c.lufs_transition = d.lufs_transition_value, c.lufs_window_secs = d.lufs_window_value;
    return c;
}
