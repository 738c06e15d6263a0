import QtQuick
import Kestrolux.Widgets

// An image in a rounded frame with a 1-pixel border. The image covers the
// whole frame, so a picture made at the frame's pixel size reaches the screen
// one to one; it shows inside the border only. `backdrop` is the colour
// around the frame, which the image paints outside its rounded corners.
Item {
    id: frame

    property alias image: picture.image
    property alias ring_start: picture.ring_start
    property alias image_name: picture.objectName
    property alias backdrop: picture.backdrop
    // The picture's pixel width, and its height when drawn at the frame's
    // width; both 0 without a picture.
    readonly property real natural_width: picture.implicitWidth
    readonly property real natural_height: picture.implicitWidth > 0 && picture.implicitHeight > 0
                                           ? frame.width * picture.implicitHeight / picture.implicitWidth
                                           : 0

    RoundedImage {
        id: picture
        x: 0
        y: 0
        width: frame.width
        height: frame.height
        radius: 5
        clip_inset: 1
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
