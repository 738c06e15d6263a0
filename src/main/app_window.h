#pragma once

#include <QColor>
#include <QImage>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "core/result.h"
#include "main/row_model.h"

class QQmlEngine;
class QQuickWindow;

// Writing a property with the value it already holds must not notify: the tick
// writes up to 60 times a second and every notification re-evaluates bindings.
template <class T>
inline bool same_property_value(const T& a, const T& b) {
    return a == b;
}
// Comparing images pixel by pixel would cost as much as the copy; an image that
// was written to gets a new cache key, so the key tells a new picture.
inline bool same_property_value(const QImage& a, const QImage& b) {
    return a.cacheKey() == b.cacheKey();
}

// A readable and writable property that notifies only on a real change.
#define KX_PROPERTY(Type, name, initial)                                  \
    Q_PROPERTY(Type name READ name WRITE set_##name NOTIFY name##Changed) \
  public:                                                                 \
    Type name() const { return name##_; }                                 \
    void set_##name(const Type& value) {                                  \
        if (same_property_value(name##_, value)) return;                  \
        name##_ = value;                                                  \
        emit name##Changed();                                             \
    }                                                                     \
    Q_SIGNAL void name##Changed();                                        \
                                                                          \
  private:                                                                \
    Type name##_ = initial;

// A model property: the model object stays for the window's life; its rows change.
#define KX_MODEL(name)                               \
    Q_PROPERTY(RowModel* name READ name CONSTANT)    \
  public:                                            \
    RowModel* name() const { return name##_.get(); } \
                                                     \
  private:

// A callback: QML invokes it, the logic registers the handler. Without a handler
// an invocation does nothing.
#define KX_CALLBACK(name, ...)                                            \
  public:                                                                 \
    Q_INVOKABLE void name(__VA_ARGS__);                                   \
    void set_##name##_handler(std::function<void(__VA_ARGS__)> handler) { \
        name##_handler_ = std::move(handler);                             \
    }                                                                     \
                                                                          \
  private:                                                                \
    std::function<void(__VA_ARGS__)> name##_handler_;

// The one window of the program: every value that passes between the logic and
// the main screen or the settings dialog is a property, model or callback here.
// It owns the QML engine and the root window and hands itself to the root QML
// component as `app`. Only the thread that created it may touch it.
class AppWindow : public QObject {
    Q_OBJECT

    // Set once at start.
    KX_PROPERTY(QString, config_hint, {})
    KX_PROPERTY(QString, version_text, {})
    KX_PROPERTY(bool, alsa_available, false)
    KX_PROPERTY(bool, update_enabled, false)

    // Settings values, filled at start and edited by the settings dialog.
    KX_PROPERTY(int, fft_device_index, 0)
    KX_PROPERTY(float, fft_channel, 0.0f)
    KX_PROPERTY(int, loudness_device_index, 0)
    KX_PROPERTY(float, loudness_channel, 0.0f)
    KX_PROPERTY(QString, fft_size_text, {})
    KX_PROPERTY(QString, audio_buffer_text, {})
    KX_PROPERTY(float, fft_overlap_value, 0.0f)
    KX_PROPERTY(float, frame_rate_value, 0.0f)
    KX_PROPERTY(float, min_freq_value, 0.0f)
    KX_PROPERTY(float, max_freq_value, 0.0f)
    KX_PROPERTY(float, db_floor_value, 0.0f)
    KX_PROPERTY(float, db_ceil_value, 0.0f)
    KX_PROPERTY(QString, freq_scale_choice, {})
    KX_PROPERTY(QString, colormap_choice, {})
    KX_PROPERTY(float, dba_cal_value, 0.0f)
    KX_PROPERTY(float, dba_min_value, 0.0f)
    KX_PROPERTY(float, dba_max_value, 0.0f)
    KX_PROPERTY(float, lufs_target_value, 0.0f)
    KX_PROPERTY(float, lufs_tolerance_value, 0.0f)
    KX_PROPERTY(float, lufs_transition_value, 0.0f)
    KX_PROPERTY(float, lufs_window_value, 0.0f)
    KX_PROPERTY(bool, show_fft_setting, false)
    KX_PROPERTY(bool, show_meters_setting, false)

    // Written by the refresh tick.
    KX_PROPERTY(float, meters_width, 300.0f)
    KX_PROPERTY(float, live_fft_height, 90.0f)
    KX_PROPERTY(bool, live_fft_visible, true)
    KX_PROPERTY(bool, meters_visible, true)
    // The spectrogram in the analysis ring's own row order; its oldest row,
    // drawn at the top, is `spectrogram_ring_start`.
    KX_PROPERTY(QImage, spectrogram_image, {})
    KX_PROPERTY(int, spectrogram_ring_start, 0)
    KX_PROPERTY(QImage, live_fft_image, {})
    KX_PROPERTY(QString, status_text, {})
    KX_PROPERTY(QColor, status_color, QColor(0xe7, 0x4c, 0x3c))
    KX_PROPERTY(bool, restart_notice_visible, false)
    KX_PROPERTY(bool, inputs_visible, false)
    KX_PROPERTY(QString, momentary_text, QStringLiteral("\u2014"))
    KX_PROPERTY(QString, short_term_text, QStringLiteral("\u2014"))
    KX_PROPERTY(QString, integrated_text, QStringLiteral("\u2014"))
    KX_PROPERTY(QString, true_peak_text, QStringLiteral("\u2014"))
    KX_PROPERTY(QString, dba_text, QStringLiteral("\u2014"))
    KX_PROPERTY(QString, long_term_text, QStringLiteral("\u2014"))
    KX_PROPERTY(QString, long_term_caption, {})
    KX_PROPERTY(QColor, long_term_color, QColor(0x33, 0x38, 0x44))
    KX_PROPERTY(float, momentary_level, 0.0f)
    KX_PROPERTY(float, lufs_long_level, 0.0f)
    KX_PROPERTY(float, dba_level, 0.0f)
    KX_PROPERTY(float, dba_long_level, 0.0f)
    KX_PROPERTY(float, tp_short_level, 0.0f)
    KX_PROPERTY(float, tp_long_level, 0.0f)

    // Bound by the main screen to the spectrogram area, read by the tick.
    KX_PROPERTY(float, spectrogram_width, 0.0f)
    KX_PROPERTY(float, spectrogram_height, 0.0f)

    // Written by the settings and device handlers.
    KX_PROPERTY(QString, settings_status, {})
    KX_PROPERTY(int, alsa_card_index, 0)

    // State of the UI itself.
    KX_PROPERTY(bool, settings_open, false)
    KX_PROPERTY(int, settings_tab, 0)
    KX_PROPERTY(int, pending_power_action, 0)
    KX_PROPERTY(bool, update_available, false)
    KX_PROPERTY(bool, update_busy, false)
    KX_PROPERTY(QString, update_status, {})

    // Models. Roles: "value" for the string and colour lists; TileEntry
    // "entity", "color", "number"; TileLamp "active", "color"; ScaleTick "label",
    // "pos"; CaptureControl "name", "volume", "has_switch", "mute".
    KX_MODEL(input_devices)
    KX_MODEL(tile_palette)
    KX_MODEL(tiles)
    KX_MODEL(freq_labels)
    KX_MODEL(lufs_scale_labels)
    KX_MODEL(dba_scale_labels)
    KX_MODEL(tile_lamps)
    KX_MODEL(alsa_cards)
    KX_MODEL(capture_controls)

    // Callbacks.
    KX_CALLBACK(save_settings)
    KX_CALLBACK(alsa_card_chosen)
    KX_CALLBACK(alsa_refresh)
    // A control is the name and index of its simple element id.
    KX_CALLBACK(capture_mute_toggled, QString, int, bool)
    KX_CALLBACK(capture_volume_edited, QString, int, int)
    KX_CALLBACK(tile_color_chosen, int, int)
    KX_CALLBACK(tile_moved, int, int)
    KX_CALLBACK(poweroff_confirmed)
    KX_CALLBACK(reboot_confirmed)
    KX_CALLBACK(app_restart_confirmed)
    KX_CALLBACK(update_search_clicked)
    KX_CALLBACK(update_install_clicked)

  public:
    AppWindow();
    ~AppWindow() override;

    // Creates the root window from the main-screen QML. Needs a QGuiApplication;
    // a failure is the QML error text. A second call gives the same window.
    Status create_window();
    QQuickWindow* window() const { return window_; }
    QQmlEngine* engine() const { return engine_.get(); }

    // Window size in device pixels and the device pixel ratio.
    double device_width() const;
    double device_height() const;
    double scale_factor() const;

  private:
    std::unique_ptr<RowModel> input_devices_;
    std::unique_ptr<RowModel> tile_palette_;
    std::unique_ptr<RowModel> tiles_;
    std::unique_ptr<RowModel> freq_labels_;
    std::unique_ptr<RowModel> lufs_scale_labels_;
    std::unique_ptr<RowModel> dba_scale_labels_;
    std::unique_ptr<RowModel> tile_lamps_;
    std::unique_ptr<RowModel> alsa_cards_;
    std::unique_ptr<RowModel> capture_controls_;
    std::unique_ptr<QQmlEngine> engine_;
    std::unique_ptr<QObject> root_;
    QQuickWindow* window_ = nullptr;
};
