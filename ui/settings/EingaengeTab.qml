import QtQuick
import Kestrolux.Widgets

// The input tiles in their configured order: move them up and down and give
// them a palette colour. The rows only ask the window to change `tiles`; the
// configuration follows with "Speichern". Tiles are created and bound to
// entities on the web settings page only.
ColumnBox {
    id: tab
    objectName: "eingaenge_tab"

    required property var app
    readonly property int tile_count: tab.app.tiles ? tab.app.tiles.count : 0

    spacing: 8
    alignment: Box.Stretch
    height: implicitHeight

    Loader {
        objectName: "no_tiles_slot"
        active: tab.tile_count === 0
        visible: active
        sourceComponent: Text {
            objectName: "no_tiles_notice"
            text: "Keine Kacheln. Nummern/Entities in der Web-Einstellungsseite anlegen."
            textFormat: Text.PlainText
            color: "#9aa2b0"
            font.pixelSize: 15
            wrapMode: Text.WordWrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Box.min_height: Math.ceil(implicitHeight)
            Box.preferred_height: Math.ceil(implicitHeight)
            Box.vertical_stretch: 0
        }
    }

    Repeater {
        objectName: "tile_rows"
        model: tab.app.tiles

        delegate: TileRow {
            required property int index
            required property var model

            app: tab.app
            row_index: index
            entity: model.entity === undefined || model.entity === null ? "" : model.entity
            tile_color: model.color === undefined || model.color === null ? "transparent"
                                                                          : model.color
            number: model.number === undefined || model.number === null ? 0 : model.number
        }
    }
}
