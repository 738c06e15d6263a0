#include "main/settings_fill.h"

#include "main/logic/startup_logic.h"
#include "main/window_rows.h"

void fill_settings_properties(AppWindow& window, const Config& config,
                              const std::vector<std::string>& device_names) {
    std::vector<std::string> choices{"(Standard)"};
    choices.insert(choices.end(), device_names.begin(), device_names.end());
    window.input_devices()->set_rows(text_rows(choices));
    window.set_fft_device_index(device_index(device_names, config.fft_input.device));
    window.set_loudness_device_index(device_index(device_names, config.loudness_input.device));
    window.set_fft_channel(static_cast<float>(config.fft_input.channel));
    window.set_loudness_channel(static_cast<float>(config.loudness_input.channel));
    window.set_fft_size_text(QString::number(config.fft_size));
    window.set_audio_buffer_text(QString::number(config.audio_buffer));
    window.set_fft_overlap_value(static_cast<float>(config.fft_overlap));
    window.set_frame_rate_value(static_cast<float>(config.frame_rate));
    window.set_min_freq_value(config.min_freq);
    window.set_max_freq_value(config.max_freq);
    window.set_db_floor_value(config.db_floor);
    window.set_db_ceil_value(config.db_ceil);
    window.set_dba_cal_value(config.dba_cal);
    window.set_dba_min_value(config.dba_min);
    window.set_dba_max_value(config.dba_max);
    window.set_lufs_target_value(config.lufs_target);
    window.set_lufs_tolerance_value(config.lufs_tolerance);
    window.set_lufs_transition_value(config.lufs_transition);
    window.set_lufs_window_value(config.lufs_window_secs);
    window.set_freq_scale_choice(qt_text(config.freq_scale));
    window.set_colormap_choice(qt_text(config.colormap));
    window.set_show_fft_setting(config.show_fft);
    window.set_show_meters_setting(config.show_meters);
    window.tiles()->set_rows(tile_rows(config.input_leds));
}
