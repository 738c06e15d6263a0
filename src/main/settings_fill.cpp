/*
 * Moves the settings dialog's values between a configuration and the window.
 * fill_settings_properties builds the input device list and then writes every setting.
 * write_dialog_settings writes only the settings whose bit is set in the key set.
 * read_dialog_settings reads all of them back, with the tiles converted row by row from the tiles
 * model.
 */
#include "main/settings_fill.h"

#include "main/window_rows.h"

void fill_settings_properties(AppWindow& window, const Config& config,
                              const std::vector<std::string>& device_names) {
    // Row 0 of the device list is "(Standard)", so device_names[i] sits at row i + 1.
    std::vector<std::string> choices{"(Standard)"};
    choices.insert(choices.end(), device_names.begin(), device_names.end());
    // set_rows keeps rows that are unchanged, so a refill with the same devices emits no row
    // changes.
    window.input_devices()->set_rows(text_rows(choices));
    write_dialog_settings(window, dialog_settings_from_config(config, device_names));
}

void write_dialog_settings(AppWindow& w, const DialogSettings& d, DialogKeys keys) {
    // A setting whose bit is clear keeps the value the window already holds, so a partial write
    // leaves other settings as they stand on screen.
    auto has = [&keys](DialogKey key) { return keys[key_bit(key)]; };
    if (has(DialogKey::fft_device)) w.set_fft_device_index(d.fft_device_index);
    if (has(DialogKey::loudness_device)) w.set_loudness_device_index(d.loudness_device_index);
    if (has(DialogKey::fft_channel)) w.set_fft_channel(d.fft_channel);
    if (has(DialogKey::loudness_channel)) w.set_loudness_channel(d.loudness_channel);
    if (has(DialogKey::fft_size)) w.set_fft_size_text(qt_text(d.fft_size_text));
    if (has(DialogKey::audio_buffer)) w.set_audio_buffer_text(qt_text(d.audio_buffer_text));
    if (has(DialogKey::fft_overlap)) w.set_fft_overlap_value(d.fft_overlap_value);
    if (has(DialogKey::frame_rate)) w.set_frame_rate_value(d.frame_rate_value);
    if (has(DialogKey::min_freq)) w.set_min_freq_value(d.min_freq_value);
    if (has(DialogKey::max_freq)) w.set_max_freq_value(d.max_freq_value);
    if (has(DialogKey::db_floor)) w.set_db_floor_value(d.db_floor_value);
    if (has(DialogKey::db_ceil)) w.set_db_ceil_value(d.db_ceil_value);
    if (has(DialogKey::dba_cal)) w.set_dba_cal_value(d.dba_cal_value);
    if (has(DialogKey::dba_min)) w.set_dba_min_value(d.dba_min_value);
    if (has(DialogKey::dba_max)) w.set_dba_max_value(d.dba_max_value);
    if (has(DialogKey::lufs_target)) w.set_lufs_target_value(d.lufs_target_value);
    if (has(DialogKey::lufs_tolerance)) w.set_lufs_tolerance_value(d.lufs_tolerance_value);
    if (has(DialogKey::lufs_transition)) w.set_lufs_transition_value(d.lufs_transition_value);
    if (has(DialogKey::lufs_window)) w.set_lufs_window_value(d.lufs_window_value);
    if (has(DialogKey::freq_scale)) w.set_freq_scale_choice(qt_text(d.freq_scale_choice));
    if (has(DialogKey::colormap)) w.set_colormap_choice(qt_text(d.colormap_choice));
    if (has(DialogKey::show_fft)) w.set_show_fft_setting(d.show_fft_setting);
    if (has(DialogKey::show_meters)) w.set_show_meters_setting(d.show_meters_setting);
    // The tiles are reconciled through set_rows, so only the rows that differ update their
    // delegates.
    if (has(DialogKey::tiles)) w.tiles()->set_rows(tile_rows(d.tiles));
}

// Each tile row holds the name in field 0, a QColor in field 1 (stored as rgb_of of that color)
// and an integer in field 2. A missing field reads as an invalid QVariant, giving an empty name,
// rgb_of of an invalid color and 0.
std::vector<TileSetting> read_tiles(const RowModel& tiles) {
    std::vector<TileSetting> settings;
    for (const QVariantList& row : tiles.rows()) {
        settings.push_back({row.value(0).toString().toStdString(),
                            rgb_of(row.value(1).value<QColor>()), row.value(2).toInt()});
    }
    return settings;
}

// Unlike the write, this reads every setting without a key set, so the result reflects all
// properties as they stand on screen.
DialogSettings read_dialog_settings(const AppWindow& w) {
    DialogSettings d;
    d.fft_device_index = w.fft_device_index();
    d.loudness_device_index = w.loudness_device_index();
    d.fft_channel = w.fft_channel();
    d.loudness_channel = w.loudness_channel();
    d.fft_size_text = w.fft_size_text().toStdString();
    d.audio_buffer_text = w.audio_buffer_text().toStdString();
    d.fft_overlap_value = w.fft_overlap_value();
    d.db_floor_value = w.db_floor_value();
    d.db_ceil_value = w.db_ceil_value();
    d.min_freq_value = w.min_freq_value();
    d.max_freq_value = w.max_freq_value();
    d.freq_scale_choice = w.freq_scale_choice().toStdString();
    d.colormap_choice = w.colormap_choice().toStdString();
    d.frame_rate_value = w.frame_rate_value();
    d.show_fft_setting = w.show_fft_setting();
    d.show_meters_setting = w.show_meters_setting();
    d.tiles = read_tiles(*w.tiles());
    d.dba_cal_value = w.dba_cal_value();
    d.dba_min_value = w.dba_min_value();
    d.dba_max_value = w.dba_max_value();
    d.lufs_target_value = w.lufs_target_value();
    d.lufs_tolerance_value = w.lufs_tolerance_value();
    d.lufs_transition_value = w.lufs_transition_value();
    d.lufs_window_value = w.lufs_window_value();
    return d;
}
