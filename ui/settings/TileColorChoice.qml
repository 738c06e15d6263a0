import QtQuick
import Kestrolux.Widgets

// One palette colour of a tile row; a click asks the window to give the tile
// this colour. The swatch of the tile's current colour is framed in white.
Rectangle {
    id: swatch
    objectName: "swatch"

    property var app: null
    property int row_index: 0
    property int palette_index: 0
    property color swatch_color: "transparent"
    property bool framed: false

    height: 30
    radius: 6
    color: swatch.swatch_color
    border.color: "#ffffff"
    border.width: swatch.framed ? 3 : 0
    Box.min_width: 0
    Box.preferred_width: 0
    Box.horizontal_stretch: 1
    Box.min_height: 30
    Box.max_height: 30

    MouseArea {
        objectName: "touch"
        x: 0
        y: 0
        width: swatch.width
        height: 30
        onClicked: swatch.app.tile_color_chosen(swatch.row_index, swatch.palette_index)
    }
}
