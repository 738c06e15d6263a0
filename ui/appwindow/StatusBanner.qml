import QtQuick

// The warning box in the top left corner: it hugs a short text and wraps a
// long one within the window width, growing downwards.
Rectangle {
    id: banner

    property alias text: label.text
    property real window_width: 0

    readonly property real natural_width: Math.ceil(measure.implicitWidth)
    readonly property real banner_width: Math.min(natural_width, window_width - 76) + 20

    objectName: "status_box"
    x: 10
    y: 8
    width: banner_width
    height: Math.ceil(label.implicitHeight) + 10
    radius: 8
    border.width: 0

    Text {
        id: measure
        visible: false
        text: label.text
        textFormat: Text.PlainText
        font: label.font
    }

    Text {
        id: label
        objectName: "status_text"
        x: 10
        y: 5
        width: banner.banner_width - 20
        height: Math.ceil(implicitHeight)
        textFormat: Text.PlainText
        color: "#ffffff"
        font.pixelSize: 14
        font.weight: 700
        wrapMode: Text.WordWrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
