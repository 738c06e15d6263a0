import QtQuick
import Kestrolux.Widgets

// "◀", the current name, "▶". `devices` is a list of strings (a QStringList
// or a JavaScript array). A click reports the new index through `edited`; the
// host writes it back into whatever `current_index` is bound to.
RowBox {
    id: root

    property var devices: []
    property int current_index: 0
    signal edited(int current_index)

    readonly property int count: root.devices && root.devices.length !== undefined
                                 ? root.devices.length : 0
    readonly property string shown_name: {
        if (root.current_index < 0 || root.current_index >= root.count)
            return "(Standard)"
        const entry = root.devices[root.current_index]
        return entry === undefined || entry === null ? "" : String(entry)
    }
    readonly property real label_height: Math.max(Math.ceil(left_label.implicitHeight),
                                                  Math.ceil(right_label.implicitHeight))

    spacing: 8
    alignment: Box.Stretch
    Box.min_width: 128
    Box.preferred_width: 128
    Box.horizontal_stretch: 1
    Box.min_height: label_height
    Box.preferred_height: label_height

    Rectangle {
        id: left_box
        objectName: "left_box"
        radius: 8
        border.width: 0
        color: left_touch.containsPress ? "#1f5a94" : "#2f333c"
        Box.min_width: 56
        Box.max_width: 56
        Box.fill_cross: false
        height: 48

        Text {
            id: left_label
            objectName: "left_label"
            width: Math.ceil(implicitWidth)
            height: Math.ceil(implicitHeight)
            x: (56 - width) / 2
            y: (48 - height) / 2
            text: "\u25c0"
            color: "#ffffff"
            font.pixelSize: 18
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        MouseArea {
            id: left_touch
            objectName: "left_touch"
            x: 0
            y: 0
            width: 56
            height: 48
            onClicked: {
                if (root.current_index >= 1)
                    root.edited(root.current_index - 1)
            }
        }
    }

    Rectangle {
        id: name_box
        objectName: "name_box"
        radius: 8
        border.width: 1
        border.color: "#333844"
        color: "#0e0e14"
        Box.min_width: 0
        Box.preferred_width: 0
        Box.horizontal_stretch: 1
        Box.fill_cross: false
        height: 48

        Text {
            id: name_label
            objectName: "name_label"
            x: 6
            width: Math.max(0, name_box.width - 12)
            height: Math.ceil(implicitHeight)
            y: (48 - height) / 2
            text: root.shown_name
            textFormat: Text.PlainText
            color: "#eef1f5"
            font.pixelSize: 14
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.NoWrap
            maximumLineCount: 1
            elide: Text.ElideRight
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    Rectangle {
        id: right_box
        objectName: "right_box"
        radius: 8
        border.width: 0
        color: right_touch.containsPress ? "#1f5a94" : "#2f333c"
        Box.min_width: 56
        Box.max_width: 56
        Box.fill_cross: false
        height: 48

        Text {
            id: right_label
            objectName: "right_label"
            width: Math.ceil(implicitWidth)
            height: Math.ceil(implicitHeight)
            x: (56 - width) / 2
            y: (48 - height) / 2
            text: "\u25b6"
            color: "#ffffff"
            font.pixelSize: 18
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        MouseArea {
            id: right_touch
            objectName: "right_touch"
            x: 0
            y: 0
            width: 56
            height: 48
            onClicked: {
                if (root.current_index < root.count - 1)
                    root.edited(root.current_index + 1)
            }
        }
    }
}
