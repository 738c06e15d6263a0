import QtQuick
import Kestrolux.Widgets

// A tab header: rounded box, centred label, touch area. Fixed 44 high.
Rectangle {
    id: root

    property string text: ""
    property bool active: false
    signal clicked()

    readonly property real label_width: Math.ceil(label.implicitWidth)

    implicitWidth: label_width
    implicitHeight: 44
    height: 44
    radius: 8
    border.width: 0
    color: root.active ? "#2b6cb0" : (touch.containsPress ? "#23262e" : "#1a1d24")

    Box.min_width: label_width
    Box.preferred_width: label_width
    Box.horizontal_stretch: 0
    Box.min_height: 44
    Box.preferred_height: Math.ceil(label.implicitHeight)
    Box.max_height: 44
    Box.vertical_stretch: 0

    Text {
        id: label
        objectName: "label"
        width: Math.ceil(implicitWidth)
        height: Math.ceil(implicitHeight)
        x: (root.width - width) / 2
        y: (44 - height) / 2
        text: root.text
        textFormat: Text.PlainText
        color: "#ffffff"
        font.pixelSize: 16
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    MouseArea {
        id: touch
        objectName: "touch"
        x: 0
        y: 0
        width: root.width
        height: 44
        onClicked: root.clicked()
    }
}
