import QtQuick
import Kestrolux.Widgets

// The action button of the settings dialog. Fixed 48 high, at least 150 wide
// in a box layout.
Rectangle {
    id: root

    property string text: ""
    property bool primary: false
    signal clicked()

    readonly property real label_width: Math.ceil(label.implicitWidth)

    implicitWidth: Math.max(150, label_width)
    implicitHeight: 48
    height: 48
    radius: 8
    border.width: 0
    color: root.primary ? (touch.containsPress ? "#1f5a94" : "#2b6cb0")
                        : (touch.containsPress ? "#23262e" : "#2f333c")

    Box.min_width: Math.max(150, label_width)
    Box.preferred_width: label_width
    Box.horizontal_stretch: 0
    Box.min_height: 48
    Box.preferred_height: 48
    Box.max_height: 48
    Box.vertical_stretch: 0

    Text {
        id: label
        objectName: "label"
        width: Math.ceil(implicitWidth)
        height: Math.ceil(implicitHeight)
        x: (root.width - width) / 2
        y: (48 - height) / 2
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
        height: 48
        onClicked: root.clicked()
    }
}
