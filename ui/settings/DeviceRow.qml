import QtQuick
import Kestrolux.Widgets

// A settings row whose device index lives in the window property named `key`;
// the names are the window's capture device list.
SettingRow {
    id: row

    required property var app
    property string key: ""
    readonly property alias control: control

    DeviceSelector {
        id: control
        objectName: "control"
        height: 48
        // The device list is fixed for the run; its length is enough to follow.
        devices: {
            const model = row.app.input_devices
            const names = []
            for (let i = 0; i < model.count; ++i)
                names.push(String(model.field(i, "value")))
            return names
        }
        current_index: row.app[row.key]
        onEdited: (index) => row.app[row.key] = index
    }
}
