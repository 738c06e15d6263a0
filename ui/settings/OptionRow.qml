import QtQuick
import Kestrolux.Widgets

// A settings row whose text lives in the window property named `key`, chosen
// from a fixed list of options.
SettingRow {
    id: row

    required property var app
    property string key: ""
    property alias options: control.options
    readonly property alias control: control

    OptionSelector {
        id: control
        objectName: "control"
        height: 48
        value: row.app[row.key]
        onEdited: (entry) => row.app[row.key] = entry
    }
}
