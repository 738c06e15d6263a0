import QtQuick
import Kestrolux.Widgets

// On/off switch, 84 x 40. A click reports the negated state through `edited`;
// the host writes it back into whatever `is_on` is bound to, so an outside
// change of that property always shows.
Rectangle {
    id: root

    property bool is_on: false
    signal edited(bool is_on)

    implicitWidth: 84
    implicitHeight: 40
    width: 84
    height: 40
    radius: 20
    border.width: 1
    border.color: "#333844"
    color: root.is_on ? "#2b6cb0" : "#0e0e14"

    Box.min_width: 84
    Box.preferred_width: 84
    Box.max_width: 84
    Box.horizontal_stretch: 0
    Box.min_height: 40
    Box.preferred_height: 40
    Box.max_height: 40
    Box.vertical_stretch: 0

    Rectangle {
        objectName: "knob"
        x: root.is_on ? 48 : 4
        y: 4
        width: 32
        height: 32
        radius: 16
        border.width: 0
        color: "#ffffff"
    }

    MouseArea {
        objectName: "touch"
        x: 0
        y: 0
        width: 84
        height: 40
        onClicked: root.edited(!root.is_on)
    }
}
