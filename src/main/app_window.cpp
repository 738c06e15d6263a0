/*
 * Builds the program's window object: the constructor makes each row model with its fixed role
 * names, and create_window loads the main-screen QML into a lazily made engine, passing this
 * object in as the initial property app. The size getters read the created window, or give neutral
 * values before it exists. The invokable callbacks forward to handlers the logic registered and do
 * nothing without one. Destruction drops the root before the engine, so no binding reads this
 * object while it is being torn down.
 */
#include "main/app_window.h"

#include <QGuiApplication>
#include <QIcon>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

namespace {

// Takes the role names by value and moves them into the model; each model's roles stay as given
// here for its life.
std::unique_ptr<RowModel> model(QList<QByteArray> roles) {
    return std::make_unique<RowModel>(std::move(roles));
}

}  // namespace

AppWindow::AppWindow()
    : input_devices_(model({"value"})),
      tile_palette_(model({"value"})),
      tiles_(model({"entity", "color", "number"})),
      freq_labels_(model({"label", "pos"})),
      lufs_scale_labels_(model({"label", "pos"})),
      dba_scale_labels_(model({"label", "pos"})),
      tile_lamps_(model({"active", "color"})),
      alsa_cards_(model({"value"})),
      capture_controls_(model({"name", "volume", "has_switch", "mute", "element_index", "label"})) {
}

AppWindow::~AppWindow() {
    // The root's bindings read this object; they go before it does.
    root_.reset();
    // The engine goes after the root it created. Both are reset in the body, so they go before the
    // models, which as members are destroyed afterwards.
    engine_.reset();
}

Status AppWindow::create_window() {
    // window_ is set only on full success, so a failed call can be retried and a successful one
    // returns the existing window.
    if (window_ != nullptr) return ok_status();
    if (!engine_) {
        engine_ = std::make_unique<QQmlEngine>();
        // Static QML modules live in the resources under this prefix.
        engine_->addImportPath(QStringLiteral("qrc:/qt/qml"));
    }
    QQmlComponent component(engine_.get());
    component.loadUrl(QUrl(QStringLiteral("qrc:/qt/qml/Kestrolux/AppWindow/MainScreen.qml")));
    if (component.isError()) return Error{component.errorString().toStdString()};
    // The root and its bindings can read app as soon as the object is created.
    std::unique_ptr<QObject> root(component.createWithInitialProperties(
        {{QStringLiteral("app"), QVariant::fromValue(this)}}));
    if (!root) return Error{component.errorString().toStdString()};
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    // Returning here lets root delete the created object, and root_ and window_ stay unset.
    if (window == nullptr) return Error{"the main screen is not a window"};
    window->setIcon(QIcon(QStringLiteral(":/qt/qml/Kestrolux/AppWindow/icon.png")));
    root_ = std::move(root);
    window_ = window;
    return ok_status();
}

double AppWindow::scale_factor() const {
    return window_ != nullptr ? window_->effectiveDevicePixelRatio() : 1.0;
}
double AppWindow::device_width() const {
    // Logical width times the pixel ratio; e.g. 800 logical pixels at ratio 1.5 give 1200.0.
    return window_ != nullptr ? window_->width() * scale_factor() : 0.0;
}
double AppWindow::device_height() const {
    return window_ != nullptr ? window_->height() * scale_factor() : 0.0;
}

// The expansion is a complete if statement, so each use below stands without a trailing semicolon.
#define KX_INVOKE(name, ...) \
    if (name##_handler_) name##_handler_(__VA_ARGS__);

void AppWindow::save_settings() { KX_INVOKE(save_settings) }
void AppWindow::alsa_card_chosen() { KX_INVOKE(alsa_card_chosen) }
void AppWindow::alsa_refresh() { KX_INVOKE(alsa_refresh) }
void AppWindow::capture_mute_toggled(QString name, int element_index, bool mute) {
    KX_INVOKE(capture_mute_toggled, name, element_index, mute)
}
void AppWindow::capture_volume_edited(QString name, int element_index, int volume) {
    KX_INVOKE(capture_volume_edited, name, element_index, volume)
}
void AppWindow::tile_color_chosen(int row, int palette_index) {
    KX_INVOKE(tile_color_chosen, row, palette_index)
}
void AppWindow::tile_moved(int row, int delta) { KX_INVOKE(tile_moved, row, delta) }
void AppWindow::poweroff_confirmed() { KX_INVOKE(poweroff_confirmed) }
void AppWindow::reboot_confirmed() { KX_INVOKE(reboot_confirmed) }
void AppWindow::app_restart_confirmed() { KX_INVOKE(app_restart_confirmed) }
void AppWindow::update_search_clicked() { KX_INVOKE(update_search_clicked) }
void AppWindow::update_install_clicked() { KX_INVOKE(update_install_clicked) }
