import QtQuick
import Kestrolux.Widgets

// A settings row whose number lives in the window property named `key`: the
// control shows the window's value and writes every step back into it.
SettingRow {
    id: row

    required property var app
    property string key: ""
    property alias minimum: control.minimum
    property alias maximum: control.maximum
    property alias step: control.step
    property alias decimals: control.decimals
    property alias unit: control.unit
    readonly property alias control: control

    NumberSetting {
        id: control
        objectName: "control"
        height: 48
        value: row.app[row.key]
        onEdited: (stepped) => row.app[row.key] = stepped
    }
}
