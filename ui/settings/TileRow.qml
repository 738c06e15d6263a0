import QtQuick
import Kestrolux.Widgets

// One input tile: "◀" / "▶" move it one place, the colour indicator, the
// label "Nr {n}   ·   {entity}", and one swatch per palette colour with the
// tile's own colour framed. Clicks go to the window callbacks; the row shows
// whatever the model then holds.
Rectangle {
    id: row
    objectName: "tile_row"

    property var app: null
    property int row_index: 0
    property string entity: ""
    property color tile_color: "transparent"
    property int number: 0

    readonly property string label_text: "Nr " + row.number + "   \u00b7   " + row.entity
    readonly property real line1_height: Math.max(26, Math.ceil(up_glyph.implicitHeight),
                                                  Math.ceil(down_glyph.implicitHeight),
                                                  Math.ceil(label.implicitHeight))

    color: "#15151c"
    radius: 8
    border.width: 0
    implicitHeight: lines.implicitHeight
    Box.min_height: lines.minimum_height
    Box.preferred_height: lines.implicitHeight
    Box.max_height: Math.max(lines.minimum_height, lines.maximum_height)
    Box.vertical_stretch: Math.min(1, lines.total_stretch)
    Box.min_width: lines.minimum_width + 16
    Box.preferred_width: lines.implicitWidth + 16

    FontMetrics {
        id: label_metrics
        font.pixelSize: 14
    }

    ColumnBox {
        id: lines
        x: 8
        y: 0
        width: row.width - 16
        height: row.height
        padding: 8
        spacing: 6
        alignment: Box.Stretch

        RowBox {
            id: line1
            objectName: "line1"
            spacing: 8
            alignment: Box.Stretch
            Box.min_height: row.line1_height
            Box.preferred_height: row.line1_height
            Box.max_height: row.line1_height

            Rectangle {
                objectName: "move_up"
                radius: 6
                border.width: 0
                color: up_touch.containsPress ? "#1f5a94" : "#2f333c"
                Box.min_width: 46
                Box.max_width: 46

                Text {
                    id: up_glyph
                    objectName: "glyph"
                    width: Math.ceil(implicitWidth)
                    height: Math.ceil(implicitHeight)
                    x: (46 - width) / 2
                    y: (parent.height - height) / 2
                    text: "\u25c0"
                    color: "#ffffff"
                    font.pixelSize: 18
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                MouseArea {
                    id: up_touch
                    objectName: "touch"
                    x: 0
                    y: 0
                    width: 46
                    height: parent.height
                    onClicked: row.app.tile_moved(row.row_index, -1)
                }
            }

            Rectangle {
                objectName: "move_down"
                radius: 6
                border.width: 0
                color: down_touch.containsPress ? "#1f5a94" : "#2f333c"
                Box.min_width: 46
                Box.max_width: 46

                Text {
                    id: down_glyph
                    objectName: "glyph"
                    width: Math.ceil(implicitWidth)
                    height: Math.ceil(implicitHeight)
                    x: (46 - width) / 2
                    y: (parent.height - height) / 2
                    text: "\u25b6"
                    color: "#ffffff"
                    font.pixelSize: 18
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                MouseArea {
                    id: down_touch
                    objectName: "touch"
                    x: 0
                    y: 0
                    width: 46
                    height: parent.height
                    onClicked: row.app.tile_moved(row.row_index, 1)
                }
            }

            Rectangle {
                objectName: "indicator"
                y: (line1.height - 26) / 2
                height: 26
                radius: 5
                border.width: 0
                color: row.tile_color
                Box.min_width: 26
                Box.max_width: 26
                Box.horizontal_stretch: 1
                Box.fill_cross: false
            }

            Text {
                id: label
                objectName: "label"
                text: row.label_text
                textFormat: Text.PlainText
                color: "#cdd3dd"
                font.pixelSize: 14
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
                maximumLineCount: 1
                Box.min_width: Math.ceil(Math.min(label_metrics.advanceWidth("\u2026"),
                                                  implicitWidth))
                Box.preferred_width: Math.ceil(implicitWidth)
                Box.horizontal_stretch: 1
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        RowBox {
            objectName: "line2"
            spacing: 6
            alignment: Box.Stretch
            Box.min_height: 30
            Box.preferred_height: 30
            Box.max_height: 30

            Repeater {
                model: row.app ? row.app.tile_palette : null

                delegate: TileColorChoice {
                    required property int index
                    required property var model

                    app: row.app
                    row_index: row.row_index
                    palette_index: index
                    swatch_color: model.value === undefined || model.value === null
                                  ? "transparent" : model.value
                    framed: Qt.colorEqual(swatch_color, row.tile_color)
                }
            }
        }
    }
}
