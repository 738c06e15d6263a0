/*
 * Builds the QML host document for the single-tab tests, plus helpers that read its recorded calls
 * and run JavaScript against it. The document puts the window's settings properties, models and
 * callbacks on an Item with id host and inserts optional extra QML. It then creates the requested
 * tab with objectName "tab", app bound to the host, x 16 and width host.width − 32. Every
 * evaluation through host_eval settles the window afterwards, so a test can check bound items
 * right after it appends to or edits a model.
 */
#include "tab_host.h"

#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

#include <QQmlExpression>

// Links the settings QML module in statically, so the document's import line resolves without a
// plugin loaded from disk.
Q_IMPORT_QML_PLUGIN(Kestrolux_SettingsPlugin)

QByteArray tab_host_document(const QByteArray& tab_type, const QByteArray& extra) {
    // tab_type and extra are spliced in as raw QML text: extra lands inside host after the
    // callbacks, and the tab item closes the document, so both must be well-formed fragments.
    // tile_moved records first, then swaps entity, colour and number only when both indices lie
    // inside the model. tile_color_chosen raises a negative palette index to 0 and ignores rows
    // out of range or indices of 8 and up.
    return qml_with_imports("import Kestrolux.Settings\n" + QByteArray(R"qml(
Item {
    id: host
    property var calls: []
    function record(entry) { host.calls = host.calls.concat([entry]) }

    property real frame_rate_value: 25
    property bool show_fft_setting: true
    property bool show_meters_setting: false
    property string version_text: "0.4.2"
    property int pending_power_action: 0
    property bool update_enabled: false
    property bool update_busy: false
    property bool update_available: false
    property string update_status: ""
    function update_search_clicked() { host.record("update_search_clicked") }
    function update_install_clicked() { host.record("update_install_clicked") }

    property ListModel tiles: ListModel {}
    property ListModel tile_palette: ListModel {
        ListElement { value: "#3882f6" }
        ListElement { value: "#f1c40f" }
        ListElement { value: "#e74c3c" }
        ListElement { value: "#2ecc71" }
        ListElement { value: "#e67e22" }
        ListElement { value: "#1abc9c" }
        ListElement { value: "#9b59b6" }
        ListElement { value: "#95a5a6" }
    }
    function tile_moved(row, delta) {
        host.record("tile_moved " + row + " " + delta)
        const target = row + delta
        if (row < 0 || target < 0 || row >= tiles.count || target >= tiles.count)
            return
        const a = tiles.get(row)
        const b = tiles.get(target)
        const first = {"entity": a.entity, "color": a.color, "number": a.number}
        const second = {"entity": b.entity, "color": b.color, "number": b.number}
        tiles.set(row, second)
        tiles.set(target, first)
    }
    function tile_color_chosen(row, palette_index) {
        host.record("tile_color_chosen " + row + " " + palette_index)
        const i = Math.max(palette_index, 0)
        if (row < 0 || row >= tiles.count || i >= 8)
            return
        tiles.setProperty(row, "color", tile_palette.get(i).value)
    }

    property bool alsa_available: true
    property int settings_tab: 0
    property ListModel alsa_cards: ListModel {}
    property int alsa_card_index: 0
    property ListModel capture_controls: ListModel {}
    function alsa_card_chosen() { host.record("alsa_card_chosen " + host.alsa_card_index) }
    function alsa_refresh() { host.record("alsa_refresh") }
    function capture_volume_edited(name, element_index, volume) {
        host.record("capture_volume_edited " + name + " " + element_index + " " + volume)
    }
    function capture_mute_toggled(name, element_index, mute) {
        host.record("capture_mute_toggled " + name + " " + element_index + " " + mute)
    }
)qml") + extra + "\n    " + tab_type +
                            R"qml( {
        objectName: "tab"
        app: host
        x: 16
        width: host.width - 32
    }
}
)qml");
}

// record() assigns a concatenated copy to `calls`, so the property itself changes, and this read
// sees every entry.
QStringList host_calls(const UiTestWindow& w) { return w.read("calls").toStringList(); }

QVariant host_eval(UiTestWindow& w, const QString& statement) {
    // Runs the expression in the root's context with the root as scope, so `host` and its
    // properties resolve as they do inside the document.
    QQmlExpression expression(w.engine().contextForObject(w.root()), w.root(), statement);
    const QVariant result = expression.evaluate();
    // A JavaScript error fails the test, but the window still settles and the result is returned,
    // so later checks still run.
    if (expression.hasError()) ADD_FAILURE() << expression.error().toString().toStdString();
    w.settle();
    return result;
}

void host_append(UiTestWindow& w, const QString& model, const QString& row_literal) {
    // Builds "host.<model>.append(<literal>)"; e.g. tiles with {...} gives
    // host.tiles.append({...}). The literal is inserted as written.
    host_eval(w, QString("host.%1.append(%2)").arg(model, row_literal));
}
