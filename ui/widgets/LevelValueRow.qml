import QtQuick
import Kestrolux.Widgets

// A grey caption on the left and a value text that ends at the right edge.
RowBox {
    id: root

    property string caption: ""
    property string value: ""

    readonly property real row_height: Math.max(Math.ceil(caption_text.implicitHeight),
                                                Math.ceil(value_text.implicitHeight))

    spacing: 6
    alignment: Box.Stretch
    Box.horizontal_stretch: 1
    Box.min_height: row_height
    Box.preferred_height: row_height
    Box.vertical_stretch: 0

    Text {
        id: caption_text
        objectName: "caption"
        text: root.caption
        textFormat: Text.PlainText
        color: "#9aa2b0"
        font.pixelSize: 15
        Box.min_width: Math.ceil(implicitWidth)
        Box.preferred_width: Math.ceil(implicitWidth)
        Box.horizontal_stretch: 0
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Text {
        id: value_text
        objectName: "value"
        text: root.value
        textFormat: Text.PlainText
        color: "#eef1f5"
        font.pixelSize: 15
        horizontalAlignment: Text.AlignRight
        Box.min_width: Math.ceil(implicitWidth)
        Box.preferred_width: Math.ceil(implicitWidth)
        Box.horizontal_stretch: 1
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
