import QtQuick
import Kestrolux.Widgets

// Horizontal scale: a tick line and a label per row of `ticks` (a list model
// with the roles `label` and `pos`). All ticks come before all labels, so
// every label draws above every tick.
Item {
    id: root

    property var ticks: null

    height: 18
    implicitHeight: 18
    Box.min_height: 18
    Box.preferred_height: 18
    Box.max_height: 18
    Box.vertical_stretch: 0

    Repeater {
        id: tick_repeater
        objectName: "tick_repeater"
        model: root.ticks

        delegate: Rectangle {
            required property string label
            required property real pos
            required property int index

            objectName: "tick_" + index
            x: root.width * pos - 0.5
            y: 0
            width: 1
            height: 5
            color: "#55606f"
        }
    }

    Repeater {
        id: label_repeater
        objectName: "label_repeater"
        model: root.ticks

        delegate: Text {
            required property string label
            required property real pos
            required property int index

            objectName: "label_" + index
            width: Math.ceil(implicitWidth)
            height: Math.ceil(implicitHeight)
            x: Math.max(Math.min(root.width * pos - width * 0.5, root.width - width), 0)
            y: 6
            text: label
            textFormat: Text.PlainText
            color: "#9aa2b0"
            font.pixelSize: 10
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
