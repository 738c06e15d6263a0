/*
 * Converts settings between the stored Config record and the values the settings dialog holds,
 * working per setting. DialogKey names each setting the dialog edits, and a DialogKeys bitset
 * selects a group of them. Each of the two switches maps a key to its fields: copy_dialog_key
 * covers Config, and visit_dialog_field covers DialogSettings. Copying, diffing and merging by key
 * all go through these two switches. So a new dialog setting needs a DialogKey entry and a case in
 * both switches. A save builds a full record from the dialog, then keeps only the edited keys over
 * the stored record.
 */
#include "config/saved_settings.h"

#include <algorithm>

#include "core/text_format.h"

namespace {

// Reverse of device_index. Index 0, negative or past the list gives "", the default device; for
// example, 2 with names {"a","b"} gives "b".
std::string device_for_index(int32_t index, const std::vector<std::string>& names) {
    if (index >= 1 && static_cast<size_t>(index) <= names.size()) return names[index - 1];
    return "";
}

uint64_t channel_from(float value) { return round_saturating<uint64_t>(value); }

// The result is never below 1, whatever the dialog holds.
uint32_t at_least_one(float value) {
    return std::max<uint32_t>(1, round_saturating<uint32_t>(value));
}

}  // namespace

// The first match wins for duplicate names; for example, "b" in {"a","b","b"} gives 2.
int32_t device_index(const std::vector<std::string>& names, const std::string& device) {
    if (device.empty()) return 0;
    auto found = std::find(names.begin(), names.end(), device);
    return found == names.end() ? 0 : static_cast<int32_t>(found - names.begin()) + 1;
}

// A device absent from names shows as index 0, like the default device. A tile index above
// INT32_MAX is clamped so it fits the dialog's int32_t.
DialogSettings dialog_settings_from_config(const Config& c, const std::vector<std::string>& names) {
    DialogSettings d;
    d.fft_device_index = device_index(names, c.fft_input.device);
    d.loudness_device_index = device_index(names, c.loudness_input.device);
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

// Leading zeros are accepted. A lone "+", an empty text, a sign "-", spaces or any other non-digit
// give nullopt.
std::optional<uint64_t> parse_unsigned_text(const std::string& text, uint64_t max) {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        uint64_t digit = static_cast<uint64_t>(c - '0');
        // value*10+digit stays within max exactly when value <= (max-digit)/10. For max 255, "255"
        // passes (25 <= 250/10 = 25), while "256" fails (25 > 249/10 = 24), without ever
        // overflowing.
        if (value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::vector<InputLedCfg> tiles_to_input_leds(const std::vector<TileSetting>& tiles) {
    std::vector<InputLedCfg> leds;
    for (const TileSetting& tile : tiles) {
        // A negative tile number is stored as index 0.
        leds.push_back({tile.number < 0 ? 0u : static_cast<uint64_t>(tile.number),
                        color_text(tile.rgb), tile.entity});
    }
    return leds;
}

// Comparing whole InputConfig values means a channel change alone also needs a restart.
bool needs_restart(const Config& before, const Config& after) {
    return before.fft_input != after.fft_input || before.loudness_input != after.loudness_input ||
           before.fft_size != after.fft_size || before.audio_buffer != after.audio_buffer;
}

namespace {

// Every dialog setting read from the window, over `stored`.
Config config_from_all_of_dialog(const DialogSettings& d, const Config& stored,
                                 const std::vector<std::string>& names) {
    // Starting from stored keeps every field the dialog does not show, such as web_port and the
    // ha_* entries.
    Config c = stored;
    c.fft_input.device = device_for_index(d.fft_device_index, names);
    c.loudness_input.device = device_for_index(d.loudness_device_index, names);
    c.fft_input.channel = channel_from(d.fft_channel);
    c.loudness_input.channel = channel_from(d.loudness_channel);
    // A size text that does not parse keeps the stored value instead of becoming 0.
    c.fft_size = parse_unsigned_text(d.fft_size_text, UINT64_MAX).value_or(stored.fft_size);
    // Parsing within UINT32_MAX makes the narrowing cast lossless.
    c.audio_buffer = static_cast<uint32_t>(
        parse_unsigned_text(d.audio_buffer_text, UINT32_MAX).value_or(stored.audio_buffer));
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

// The record fields one dialog setting stands for.
void copy_dialog_key(DialogKey key, const Config& from, Config& to) {
    // The Config fields set by each key here must match the fields read and written for the same
    // key in config_from_all_of_dialog and dialog_settings_from_config. dialog_keys_changed and
    // with_dialog_keys rely on this one mapping.
    switch (key) {
        case DialogKey::fft_device:
            to.fft_input.device = from.fft_input.device;
            break;
        case DialogKey::fft_channel:
            to.fft_input.channel = from.fft_input.channel;
            break;
        case DialogKey::loudness_device:
            to.loudness_input.device = from.loudness_input.device;
            break;
        case DialogKey::loudness_channel:
            to.loudness_input.channel = from.loudness_input.channel;
            break;
        case DialogKey::fft_size:
            to.fft_size = from.fft_size;
            break;
        case DialogKey::audio_buffer:
            to.audio_buffer = from.audio_buffer;
            break;
        case DialogKey::fft_overlap:
            to.fft_overlap = from.fft_overlap;
            break;
        case DialogKey::db_floor:
            to.db_floor = from.db_floor;
            break;
        case DialogKey::db_ceil:
            to.db_ceil = from.db_ceil;
            break;
        case DialogKey::min_freq:
            to.min_freq = from.min_freq;
            break;
        case DialogKey::max_freq:
            to.max_freq = from.max_freq;
            break;
        case DialogKey::freq_scale:
            to.freq_scale = from.freq_scale;
            break;
        case DialogKey::colormap:
            to.colormap = from.colormap;
            break;
        case DialogKey::frame_rate:
            to.frame_rate = from.frame_rate;
            break;
        case DialogKey::show_fft:
            to.show_fft = from.show_fft;
            break;
        case DialogKey::show_meters:
            to.show_meters = from.show_meters;
            break;
        case DialogKey::tiles:
            to.input_leds = from.input_leds;
            break;
        case DialogKey::dba_cal:
            to.dba_cal = from.dba_cal;
            break;
        case DialogKey::dba_min:
            to.dba_min = from.dba_min;
            break;
        case DialogKey::dba_max:
            to.dba_max = from.dba_max;
            break;
        case DialogKey::lufs_target:
            to.lufs_target = from.lufs_target;
            break;
        case DialogKey::lufs_tolerance:
            to.lufs_tolerance = from.lufs_tolerance;
            break;
        case DialogKey::lufs_transition:
            to.lufs_transition = from.lufs_transition;
            break;
        case DialogKey::lufs_window:
            to.lufs_window_secs = from.lufs_window_secs;
            break;
    }
}

}  // namespace

Config config_from_dialog(const DialogSettings& d, const Config& stored,
                          const std::vector<std::string>& names, DialogKeys edited) {
    // All dialog values are converted first, and then only the edited keys replace stored fields.
    // A setting that was shown but not touched therefore keeps a value changed meanwhile from the
    // browser.
    return with_dialog_keys(stored, config_from_all_of_dialog(d, stored, names), edited);
}

// keys selects the fields; a key not set leaves base's field untouched.
Config with_dialog_keys(Config base, const Config& from, DialogKeys keys) {
    for (size_t k = 0; k < kDialogKeyCount; ++k) {
        if (keys[k]) copy_dialog_key(static_cast<DialogKey>(k), from, base);
    }
    return base;
}

DialogKeys dialog_keys_changed(const Config& a, const Config& b) {
    DialogKeys changed;
    for (size_t k = 0; k < kDialogKeyCount; ++k) {
        // b with key k's field replaced by a's equals b exactly when that field matches. Fields
        // outside the dialog come from b on both sides and cannot count as a change.
        Config probe = b;
        copy_dialog_key(static_cast<DialogKey>(k), a, probe);
        changed[k] = !(probe == b);
    }
    return changed;
}

namespace {

// Calls `visit` with the field that stands for `key` in `a` and in `b`.
template <class A, class B, class Visit>
void visit_dialog_field(DialogKey key, A& a, B& b, Visit&& visit) {
    // A and B are separate template types, so one side can be const and the other writable, as in
    // with_dialog_settings.
    switch (key) {
        case DialogKey::fft_device:
            return visit(a.fft_device_index, b.fft_device_index);
        case DialogKey::fft_channel:
            return visit(a.fft_channel, b.fft_channel);
        case DialogKey::loudness_device:
            return visit(a.loudness_device_index, b.loudness_device_index);
        case DialogKey::loudness_channel:
            return visit(a.loudness_channel, b.loudness_channel);
        case DialogKey::fft_size:
            return visit(a.fft_size_text, b.fft_size_text);
        case DialogKey::audio_buffer:
            return visit(a.audio_buffer_text, b.audio_buffer_text);
        case DialogKey::fft_overlap:
            return visit(a.fft_overlap_value, b.fft_overlap_value);
        case DialogKey::db_floor:
            return visit(a.db_floor_value, b.db_floor_value);
        case DialogKey::db_ceil:
            return visit(a.db_ceil_value, b.db_ceil_value);
        case DialogKey::min_freq:
            return visit(a.min_freq_value, b.min_freq_value);
        case DialogKey::max_freq:
            return visit(a.max_freq_value, b.max_freq_value);
        case DialogKey::freq_scale:
            return visit(a.freq_scale_choice, b.freq_scale_choice);
        case DialogKey::colormap:
            return visit(a.colormap_choice, b.colormap_choice);
        case DialogKey::frame_rate:
            return visit(a.frame_rate_value, b.frame_rate_value);
        case DialogKey::show_fft:
            return visit(a.show_fft_setting, b.show_fft_setting);
        case DialogKey::show_meters:
            return visit(a.show_meters_setting, b.show_meters_setting);
        case DialogKey::tiles:
            return visit(a.tiles, b.tiles);
        case DialogKey::dba_cal:
            return visit(a.dba_cal_value, b.dba_cal_value);
        case DialogKey::dba_min:
            return visit(a.dba_min_value, b.dba_min_value);
        case DialogKey::dba_max:
            return visit(a.dba_max_value, b.dba_max_value);
        case DialogKey::lufs_target:
            return visit(a.lufs_target_value, b.lufs_target_value);
        case DialogKey::lufs_tolerance:
            return visit(a.lufs_tolerance_value, b.lufs_tolerance_value);
        case DialogKey::lufs_transition:
            return visit(a.lufs_transition_value, b.lufs_transition_value);
        case DialogKey::lufs_window:
            return visit(a.lufs_window_value, b.lufs_window_value);
    }
}

}  // namespace

DialogKeys dialog_settings_differing(const DialogSettings& a, const DialogSettings& b) {
    DialogKeys differing;
    for (size_t k = 0; k < kDialogKeyCount; ++k) {
        visit_dialog_field(static_cast<DialogKey>(k), a, b,
                           [&](const auto& x, const auto& y) { differing[k] = !(x == y); });
    }
    return differing;
}

DialogKeys moved_devices_showing_otherwise(const DialogSettings& shown, const Config& stored,
                                           const std::vector<std::string>& names,
                                           DialogKeys moved) {
    DialogKeys otherwise;
    // Only the two device keys can be set in the result. For example, a stored device missing from
    // names shows index 0 and maps to "". That differs from the stored name, so the row counts as
    // showing otherwise if it was moved.
    otherwise[key_bit(DialogKey::fft_device)] =
        moved[key_bit(DialogKey::fft_device)] &&
        device_for_index(shown.fft_device_index, names) != stored.fft_input.device;
    otherwise[key_bit(DialogKey::loudness_device)] =
        moved[key_bit(DialogKey::loudness_device)] &&
        device_for_index(shown.loudness_device_index, names) != stored.loudness_input.device;
    return otherwise;
}

DialogSettings with_dialog_settings(DialogSettings base, const DialogSettings& from,
                                    DialogKeys keys) {
    for (size_t k = 0; k < kDialogKeyCount; ++k) {
        if (!keys[k]) continue;
        // Assigns from's field to base's field for each key set in keys.
        visit_dialog_field(static_cast<DialogKey>(k), base, from,
                           [](auto& to, const auto& value) { to = value; });
    }
    return base;
}
