/*
 * Provides the harness for the settings-dialog tests: a QML host whose Loader creates
 * SettingsDialog only while the app's settings_open flag is true. The fixture wires its AppWindow
 * to a SharedState through the settings callbacks, then hands the app to the host. open and close
 * flip the flag and settle the window. find always searches below the dialog that exists now, so
 * items found before a close belong to a dialog that has since been destroyed. The free helpers
 * walk item trees by objectName and read item properties.
 */
#include "dialog_fixture.h"

#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

#include <QQmlEngine>

#include "main/logic/startup_logic.h"
#include "main/settings_callbacks.h"
#include "main/window_rows.h"

Q_IMPORT_QML_PLUGIN(Kestrolux_SettingsPlugin)

namespace {

// The Loader stays inactive until the app property is written, and the dialog only exists while
// settings_open is true.
const QByteArray kHost = qml_with_imports(R"qml(
import Kestrolux.Settings
Item {
    id: host
    property var app: null
    Loader {
        objectName: "dialog_slot"
        active: host.app !== null && host.app.settings_open
        sourceComponent: SettingsDialog { app: host.app }
    }
}
)qml");

QQuickItem* find_below(QQuickItem* item, const QString& name) { return find_item(item, name); }

}  // namespace

// Searches depth-first in child order and returns the first match, which may be the item itself. A
// null start gives null.
QQuickItem* find_item(QQuickItem* item, const QString& name) {
    if (item == nullptr) return nullptr;
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = find_item(child, name)) return found;
    }
    return nullptr;
}

Config DialogFixture::default_test_config() {
    Config config = config_default();
    config.ha_url.clear();
    sanitize_config(config);
    return config;
}

DialogFixture::DialogFixture(Config config, std::vector<std::string> devices,
                             std::string config_path, QSize window_size) {
    // An empty path means the settings file lives in the fixture's own temporary folder.
    if (config_path.empty()) config_path = dir_.file("kestrolux.json");
    shared_ = std::make_shared<SharedState>(config_path, config, std::move(devices));
    app_.set_alsa_available(true);
    app_.tile_palette()->set_rows(color_rows(tile_palette_colors()));
    register_settings_callbacks(app_, shared_);
    ui_ = std::make_unique<UiTestWindow>(kHost, window_size);
    // app_ is a member of the fixture, so the QML engine must never take ownership of it or delete
    // it.
    QQmlEngine::setObjectOwnership(&app_, QQmlEngine::CppOwnership);
    ui_->write("app", QVariant::fromValue(static_cast<QObject*>(&app_)));
    ui_->settle();
}

QQuickItem* DialogFixture::open() {
    app_.set_settings_open(true);
    ui_->settle();
    return dialog();
}

void DialogFixture::close() {
    app_.set_settings_open(false);
    ui_->settle();
}

QQuickItem* DialogFixture::dialog() const {
    QQuickItem* slot = find_below(ui_->root(), "dialog_slot");
    return slot ? find_below(slot, "settings_dialog") : nullptr;
}

QQuickItem* DialogFixture::find(const QString& name) const { return find_below(dialog(), name); }

void DialogFixture::click(const QString& name) {
    QQuickItem* item = find(name);
    // Records a failure and returns without clicking, for example when the dialog is closed and
    // find gives null.
    if (item == nullptr) return ADD_FAILURE() << "no item " << name.toStdString(), void();
    ui_->click(item);
    ui_->settle();
}

// Each direct child of the tab is one row. Its label is the first descendant named "label", and
// its control is the last direct child named "control", or null if there is none.
std::vector<TabRow> tab_rows(QQuickItem* tab) {
    std::vector<TabRow> rows;
    if (tab == nullptr) return rows;
    for (QQuickItem* row : tab->childItems()) {
        TabRow entry{row, find_below(row, "label"), nullptr};
        for (QQuickItem* child : row->childItems()) {
            if (child->objectName() == "control") entry.control = child;
        }
        rows.push_back(entry);
    }
    return rows;
}

QString qml_type_name(const QObject* object) {
    QString name = QString::fromLatin1(object->metaObject()->className());
    // Cuts the class name at its first "_QML". For example, "SettingsDialog_QMLTYPE_3" gives
    // "SettingsDialog", and a name without that part is returned unchanged.
    const auto cut = name.indexOf("_QML");
    return cut < 0 ? name : name.left(cut);
}

// A null item gives an empty string instead of failing.
QString text_of(const QQuickItem* item) {
    return item ? item->property("text").toString() : QString();
}
