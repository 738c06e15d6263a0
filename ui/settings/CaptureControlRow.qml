import QtQuick
import Kestrolux.Widgets

// One capture control of the chosen card: its name, "−" / "+" in steps of 5
// percent, the volume, and the mute toggle for controls with a capture switch.
// The row never changes its own values: the window's handlers set the mixer
// (and keep the volume within 0 to 100) and the refreshed model comes back.
// Every callback names the control by its name and element index, since two
// controls of a card can share a name ("Capture" and "Capture 2").
Rectangle {
    id: row
    objectName: "capture_control_row"

    property var app: null
    property int row_index: 0
    property string control_name: ""
    property int element_index: 0
    property string label: control_name
    property int volume: 0
    property bool has_switch: false
    property bool mute: false

    color: "#15151c"
    radius: 8
    border.width: 0
    implicitHeight: 58
    Box.min_height: 58
    Box.preferred_height: 58
    Box.max_height: 58
    Box.vertical_stretch: 0
    Box.min_width: cells.minimum_width
    Box.preferred_width: cells.implicitWidth

    RowBox {
        id: cells
        x: 0
        y: 8
        width: row.width
        height: 42
        spacing: 8
        padding: 8
        alignment: Box.Stretch

        Text {
            objectName: "name"
            text: row.label
            textFormat: Text.PlainText
            color: "#cdd3dd"
            font.pixelSize: 15
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            maximumLineCount: 1
            Box.min_width: 150
            Box.max_width: 150
            Box.horizontal_stretch: 0
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Rectangle {
            objectName: "volume_down"
            radius: 8
            border.width: 0
            color: down_touch.containsPress ? "#1f5a94" : "#2f333c"
            Box.min_width: 56
            Box.max_width: 56
            Box.horizontal_stretch: 0

            Text {
                objectName: "glyph"
                width: Math.ceil(implicitWidth)
                height: Math.ceil(implicitHeight)
                x: (56 - width) / 2
                y: (42 - height) / 2
                text: "\u2212"
                color: "#ffffff"
                font.pixelSize: 26
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            MouseArea {
                id: down_touch
                objectName: "touch"
                x: 0
                y: 0
                width: 56
                height: 42
                onClicked: row.app.capture_volume_edited(row.control_name, row.element_index,
                                                         row.volume - 5)
            }
        }

        Rectangle {
            objectName: "volume_box"
            radius: 8
            border.width: 1
            border.color: "#333844"
            color: "#0e0e14"
            Box.min_width: 92
            Box.max_width: 92
            Box.horizontal_stretch: 0

            Text {
                objectName: "volume_text"
                width: Math.ceil(implicitWidth)
                height: Math.ceil(implicitHeight)
                x: (92 - width) / 2
                y: (42 - height) / 2
                text: row.volume + "%"
                textFormat: Text.PlainText
                color: "#eef1f5"
                font.pixelSize: 17
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        Rectangle {
            objectName: "volume_up"
            radius: 8
            border.width: 0
            color: up_touch.containsPress ? "#1f5a94" : "#2f333c"
            Box.min_width: 56
            Box.max_width: 56
            Box.horizontal_stretch: 0

            Text {
                objectName: "glyph"
                width: Math.ceil(implicitWidth)
                height: Math.ceil(implicitHeight)
                x: (56 - width) / 2
                y: (42 - height) / 2
                text: "+"
                color: "#ffffff"
                font.pixelSize: 26
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            MouseArea {
                id: up_touch
                objectName: "touch"
                x: 0
                y: 0
                width: 56
                height: 42
                onClicked: row.app.capture_volume_edited(row.control_name, row.element_index,
                                                         row.volume + 5)
            }
        }

        Item {
            objectName: "spacer"
            Box.min_width: 0
            Box.preferred_width: 0
            Box.horizontal_stretch: 1
        }

        Loader {
            objectName: "mute_slot"
            active: row.has_switch
            visible: active
            Box.min_width: 92
            Box.max_width: 92
            Box.horizontal_stretch: 0
            sourceComponent: Rectangle {
                objectName: "mute_toggle"
                radius: 8
                border.width: 0
                color: row.mute ? "#7c2d12" : "#2f333c"

                Text {
                    objectName: "label"
                    width: Math.ceil(implicitWidth)
                    height: Math.ceil(implicitHeight)
                    x: (92 - width) / 2
                    y: (42 - height) / 2
                    text: row.mute ? "stumm" : "an"
                    textFormat: Text.PlainText
                    color: "#ffffff"
                    font.pixelSize: 15
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                MouseArea {
                    objectName: "touch"
                    x: 0
                    y: 0
                    width: 92
                    height: 42
                    onClicked: row.app.capture_mute_toggled(row.control_name, row.element_index,
                                                            !row.mute)
                }
            }
        }
    }
}
