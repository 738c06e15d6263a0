/*
 * Wires the device-related window callbacks: capture-control edits, card refresh and choice, and
 * the reboot, power-off and restart confirmations. All these handlers share one refresh function,
 * one card-number list and the mixer backend current at registration, and refresh writes into the
 * ALSA models through WindowCaptureDisplay. The window is held through QPointer, so the display
 * and status sinks stop writing once it is gone. Registration ends by running refresh once, which
 * fills the models.
 */
#include "main/device_handlers.h"

#include <QPointer>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "main/settings_callbacks.h"
#include "main/window_access.h"
#include "main/window_rows.h"
#include "system/capture_handlers.h"
#include "system/mixer.h"
#include "system/power_handlers.h"

namespace {

// Puts a capture-controls view into the window's ALSA models.
class WindowCaptureDisplay : public CaptureControlsDisplay {
  public:
    explicit WindowCaptureDisplay(QPointer<AppWindow> window) : window_(std::move(window)) {}

    // Writes the card list, then the chosen card index, then rebuilds the control rows; each row's
    // columns follow the model's role order name, volume, has_switch, mute, element_index, label.
    void show_capture_controls(const CaptureControlsView& view) override {
        AppWindow* window = reachable(window_);
        // No window to reach means the view is dropped without writing anything.
        if (window == nullptr) return;
        window->alsa_cards()->set_rows(text_rows(view.card_labels));
        window->set_alsa_card_index(view.card_index);
        std::vector<QVariantList> rows;
        rows.reserve(view.controls.size());
        for (size_t i = 0; i < view.controls.size(); ++i) {
            const MixerControl& control = view.controls[i];
            // A missing label falls back to the control's name, so every row gets one; e.g. three
            // controls with two labels give the third row its name.
            const std::string& label =
                i < view.control_labels.size() ? view.control_labels[i] : control.name;
            rows.push_back({qt_text(control.name), static_cast<int>(control.volume),
                            control.has_switch, control.mute, static_cast<int>(control.index),
                            qt_text(label)});
        }
        window->capture_controls()->set_rows(std::move(rows));
    }

  private:
    QPointer<AppWindow> window_;
};

// The element a row names; a negative index names none.
std::optional<ControlId> control_id(const QString& name, int element_index) {
    // A negative index would wrap in the unsigned cast, so it names no element.
    if (element_index < 0) return std::nullopt;
    return ControlId{name.toStdString(), static_cast<uint32_t>(element_index)};
}

SettingsStatusSink settings_status_of(const QPointer<AppWindow>& weak) {
    // The sink keeps only the weak pointer, so a status arriving after the window is gone is
    // dropped.
    return [weak](const std::string& text) {
        if (AppWindow* w = reachable(weak)) w->set_settings_status(qt_text(text));
    };
}

}  // namespace

void register_device_handlers(AppWindow& window, const SharedStatePtr& shared) {
    QPointer<AppWindow> weak(&window);
    auto mixer = current_mixer_backend();
    // One list handed to both refresh and the card-choice handler, so both work on the same card
    // numbers.
    auto card_numbers = std::make_shared<std::vector<int32_t>>();
    auto display = std::make_shared<WindowCaptureDisplay>(weak);
    // Gives the display only while the window is reachable; the captured display lives as long as
    // refresh keeps this link.
    CaptureControlsWindow window_link = [weak, display]() -> CaptureControlsDisplay* {
        return reachable(weak) != nullptr ? display.get() : nullptr;
    };
    // Gets the id of the registering thread, the thread the window may be touched from.
    std::function<void()> refresh = make_refresh_capture_controls(
        std::this_thread::get_id(), window_link, card_numbers, shared, mixer);

    window.set_alsa_refresh_handler([refresh] { on_alsa_refresh(refresh); });
    window.set_capture_volume_edited_handler(
        [shared, mixer, refresh](const QString& name, int element_index, int volume) {
            auto control = control_id(name, element_index);
            // A row without an element index cannot be applied, so the controls are reloaded
            // instead.
            if (!control) return on_alsa_refresh(refresh);
            on_capture_volume_edited(*shared, *mixer, refresh, *control, volume);
        });
    window.set_capture_mute_toggled_handler(
        [shared, mixer, refresh](const QString& name, int element_index, bool mute) {
            auto control = control_id(name, element_index);
            if (!control) return on_alsa_refresh(refresh);
            on_capture_mute_toggled(*shared, *mixer, refresh, *control, mute);
        });
    register_card_choice(window, shared, card_numbers, refresh);

    window.set_reboot_confirmed_handler([weak] { on_reboot_confirmed(settings_status_of(weak)); });
    window.set_poweroff_confirmed_handler(
        [weak] { on_poweroff_confirmed(settings_status_of(weak)); });
    window.set_app_restart_confirmed_handler([] { on_app_restart_confirmed(); });

    // Fills the ALSA models once at registration.
    refresh();
}
