import QtQuick
import Kestrolux.Widgets

// One value row of a settings tab: a fixed 150 px label, then the control
// (the row's only child) in the rest of the row. Always 48 high.
RowBox {
    id: row

    property string label: ""

    spacing: 10
    alignment: Box.Stretch
    height: 48
    Box.min_height: 48
    Box.preferred_height: 48
    Box.max_height: 48
    Box.vertical_stretch: 0

    Text {
        objectName: "label"
        width: 150
        height: 48
        text: row.label
        textFormat: Text.PlainText
        color: "#cdd3dd"
        font.pixelSize: 15
        verticalAlignment: Text.AlignVCenter
        Box.min_width: 150
        Box.max_width: 150
        Box.horizontal_stretch: 0
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
