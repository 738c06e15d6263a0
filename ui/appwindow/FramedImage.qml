import QtQuick
import Kestrolux.Widgets

// An image stretched into a rounded frame with a 1-pixel border; the picture
// is cut to the inside of the border.
Item {
    id: frame

    property alias image: picture.image
    property alias image_name: picture.objectName

    RoundedImage {
        id: picture
        x: 1
        y: 1
        width: Math.max(frame.width - 2, 0)
        height: Math.max(frame.height - 2, 0)
        radius: 5
        Accessible.role: Accessible.Graphic
    }

    Rectangle {
        anchors.fill: parent
        color: "transparent"
        radius: 6
        border.width: 1
        border.color: "#2a2f3a"
    }
}
