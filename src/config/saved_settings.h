#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"

// One row of the on-screen tile list.
struct TileSetting {
    std::string entity;
    uint32_t rgb = 0x888888;
    int32_t number = 0;

    bool operator==(const TileSetting&) const = default;
};

// What the settings dialog shows, as the window holds it.
struct DialogSettings {
    int32_t fft_device_index = 0;
    int32_t loudness_device_index = 0;
    float fft_channel = 0;
    float loudness_channel = 1;
    std::string fft_size_text;
    std::string audio_buffer_text;
    float fft_overlap_value = 4;
    float db_floor_value = -90, db_ceil_value = -10;
    float min_freq_value = 20, max_freq_value = 20000;
    std::string freq_scale_choice;
    std::string colormap_choice;
    float frame_rate_value = 30;
    bool show_fft_setting = true, show_meters_setting = true;
    std::vector<TileSetting> tiles;
    float dba_cal_value = 0, dba_min_value = -60, dba_max_value = 0;
    float lufs_target_value = -23, lufs_tolerance_value = 1, lufs_transition_value = 4,
          lufs_window_value = 20;

    bool operator==(const DialogSettings&) const = default;
};

// One setting the dialog edits: one window property each, the tile list as one.
enum class DialogKey : uint8_t {
    fft_device,
    fft_channel,
    loudness_device,
    loudness_channel,
    fft_size,
    audio_buffer,
    fft_overlap,
    db_floor,
    db_ceil,
    min_freq,
    max_freq,
    freq_scale,
    colormap,
    frame_rate,
    show_fft,
    show_meters,
    tiles,
    dba_cal,
    dba_min,
    dba_max,
    lufs_target,
    lufs_tolerance,
    lufs_transition,
    lufs_window,
};
inline constexpr size_t kDialogKeyCount = static_cast<size_t>(DialogKey::lufs_window) + 1;

// A set of dialog settings, indexed by DialogKey.
using DialogKeys = std::bitset<kDialogKeyCount>;
inline constexpr size_t key_bit(DialogKey key) { return static_cast<size_t>(key); }
inline DialogKeys all_dialog_keys() { return DialogKeys().set(); }

// 1-based position of `device` in the listed names; 0 (the default device) when
// it is empty or not listed.
int32_t device_index(const std::vector<std::string>& names, const std::string& device);

// The dialog's values for a configuration: what start-up (and a refill after a
// change from the browser) shows.
DialogSettings dialog_settings_from_config(const Config& config,
                                           const std::vector<std::string>& device_names);

// The record an on-screen save stores, before sanitizing: `stored` with the
// `edited` settings taken from the dialog. Everything else stays as stored, so a
// change made from the browser while the dialog was open survives. A device
// index names the default device (0, or no listed device) or a listed one; a
// text that does not read as a number keeps the stored value.
Config config_from_dialog(const DialogSettings& dialog, const Config& stored,
                          const std::vector<std::string>& device_names, DialogKeys edited);

// `base` with the record fields of the dialog settings in `keys` taken from `from`.
Config with_dialog_keys(Config base, const Config& from, DialogKeys keys);

// The dialog settings whose stored values differ between `a` and `b` (texts
// compared byte for byte). Keys the dialog does not show take no part.
DialogKeys dialog_keys_changed(const Config& a, const Config& b);

// The settings whose shown values differ between `a` and `b` (numbers compared
// exactly, the tile list as a whole).
DialogKeys dialog_settings_differing(const DialogSettings& a, const DialogSettings& b);

// The device rows among `moved` (rows the person moved since they were filled)
// that show another device than `stored` names. Index 0 shows "(Standard)"
// also for a stored device that is absent, so a moved row is judged by what
// it shows rather than by its index: moved there, "(Standard)" stands for the
// default device.
DialogKeys moved_devices_showing_otherwise(const DialogSettings& shown, const Config& stored,
                                           const std::vector<std::string>& device_names,
                                           DialogKeys moved);

// `base` with the settings in `keys` taken from `from`.
DialogSettings with_dialog_settings(DialogSettings base, const DialogSettings& from,
                                    DialogKeys keys);

std::vector<InputLedCfg> tiles_to_input_leds(const std::vector<TileSetting>& tiles);

// Capture inputs, FFT size or buffer size differ: effective only after a restart.
bool needs_restart(const Config& before, const Config& after);

// An unsigned decimal: optional "+", then only digits, within `max`.
std::optional<uint64_t> parse_unsigned_text(const std::string& text, uint64_t max);
