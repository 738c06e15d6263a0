import QtQuick
import Kestrolux.Widgets

// The loudness column on the right: heading, the long-term tile coloured
// against the target, five value rows, three meter bars and the settings hint.
Rectangle {
    id: panel

    property var app: null
    // Where the heading's text is drawn, in the panel: the input lamps keep
    // clear of it.
    readonly property rect heading_rect: Qt.rect(column.x + heading.x
                                                 + (heading.width - heading.contentWidth) / 2,
                                                 column.y + heading.y, heading.contentWidth,
                                                 heading.height)

    objectName: "level_panel_frame"
    color: "#15151c"
    radius: 10

    // Exactly `meters_width` wide in the main screen's row; as tall as its
    // column asks, and the one to take the height that is left.
    Box.min_width: panel.app ? panel.app.meters_width : 0
    Box.max_width: panel.app ? panel.app.meters_width : 0
    Box.horizontal_stretch: 0
    Box.min_height: column.minimum_height
    Box.preferred_height: column.implicitHeight
    Box.max_height: column.maximum_height
    Box.vertical_stretch: 1

    ColumnBox {
        id: column
        objectName: "level_column"
        x: 14
        y: 0
        width: panel.width - 28
        height: panel.height
        padding_start: 14
        padding_end: 14
        spacing: 9
        alignment: Box.Stretch

        Text {
            id: heading
            objectName: "level_heading"
            text: "Loudness / Pegel"
            textFormat: Text.PlainText
            color: "#ffffff"
            font.pixelSize: 18
            horizontalAlignment: Text.AlignHCenter
            Box.min_height: Math.ceil(implicitHeight)
            Box.preferred_height: Math.ceil(implicitHeight)
            Box.vertical_stretch: 0
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Rectangle {
            id: tile
            objectName: "long_term_tile"
            color: panel.app ? panel.app.long_term_color : "#333844"
            radius: 8
            border.width: 0
            Box.min_height: 76
            Box.preferred_height: 76
            Box.max_height: 76
            Box.vertical_stretch: 0

            ColumnBox {
                x: 6
                y: 0
                width: panel.width - 40
                height: 76
                padding_start: 6
                padding_end: 6
                spacing: 2
                alignment: Box.Center

                Text {
                    objectName: "long_term_value"
                    text: panel.app ? panel.app.long_term_text : ""
                    textFormat: Text.PlainText
                    color: "#ffffff"
                    font.pixelSize: 26
                    font.weight: 700
                    horizontalAlignment: Text.AlignHCenter
                    Box.min_height: Math.ceil(implicitHeight)
                    Box.preferred_height: Math.ceil(implicitHeight)
                    Box.vertical_stretch: 0
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }

                Text {
                    objectName: "long_term_caption"
                    text: panel.app ? panel.app.long_term_caption : ""
                    textFormat: Text.PlainText
                    color: "#f0f2f6"
                    font.pixelSize: 11
                    horizontalAlignment: Text.AlignHCenter
                    Box.min_height: Math.ceil(implicitHeight)
                    Box.preferred_height: Math.ceil(implicitHeight)
                    Box.vertical_stretch: 0
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }

        LevelValueRow {
            objectName: "row_momentary"
            caption: "Momentary"
            value: panel.app ? panel.app.momentary_text : ""
        }
        LevelValueRow {
            objectName: "row_short_term"
            caption: "Short-term"
            value: panel.app ? panel.app.short_term_text : ""
        }
        LevelValueRow {
            objectName: "row_integrated"
            caption: "Integrated"
            value: panel.app ? panel.app.integrated_text : ""
        }
        LevelValueRow {
            objectName: "row_true_peak"
            caption: "True Peak"
            value: panel.app ? panel.app.true_peak_text : ""
        }
        LevelValueRow {
            objectName: "row_dba"
            caption: "dB(A) Fast"
            value: panel.app ? panel.app.dba_text : ""
        }

        // The bars start 6 below the row's top.
        Item {
            id: meters_row
            objectName: "meters_row"
            Box.min_height: bars.minimum_height + 6
            Box.preferred_height: bars.implicitHeight + 6
            Box.max_height: bars.maximum_height + 6
            Box.vertical_stretch: 1

            RowBox {
                id: bars
                x: 0
                y: 6
                width: meters_row.width
                height: Math.max(meters_row.height - 6, 0)
                spacing: 8
                alignment: Box.Stretch

                MeterBar {
                    objectName: "bar_lufs"
                    caption: "LUFS-M"
                    value: panel.app ? panel.app.momentary_level : 0
                    long_value: panel.app ? panel.app.lufs_long_level : -1
                    labels: panel.app ? panel.app.lufs_scale_labels : null
                    Box.min_width: 44
                    Box.horizontal_stretch: 1
                }
                MeterBar {
                    objectName: "bar_dba"
                    caption: "dB(A)"
                    value: panel.app ? panel.app.dba_level : 0
                    long_value: panel.app ? panel.app.dba_long_level : -1
                    labels: panel.app ? panel.app.dba_scale_labels : null
                    Box.min_width: 44
                    Box.horizontal_stretch: 1
                }
                MeterBar {
                    objectName: "bar_true_peak"
                    caption: "True Peak"
                    value: panel.app ? panel.app.tp_short_level : 0
                    long_value: panel.app ? panel.app.tp_long_level : -1
                    labels: panel.app ? panel.app.lufs_scale_labels : null
                    Box.min_width: 44
                    Box.horizontal_stretch: 1
                }
            }
        }

        Text {
            objectName: "config_hint"
            text: panel.app ? panel.app.config_hint : ""
            textFormat: Text.PlainText
            color: "#6b7280"
            font.pixelSize: 12
            wrapMode: Text.WrapAnywhere
            Box.min_height: Math.ceil(implicitHeight)
            Box.preferred_height: Math.ceil(implicitHeight)
            Box.vertical_stretch: 0
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
