import QtQuick
import Kestrolux.Widgets

// A vertical level meter: scale labels left of a rounded track whose fill
// rises with `value`, a white marker at `long_value` (hidden while it is
// negative) and a caption underneath. Levels are fractions, 0 bottom, 1 top.
// `labels` is a list model with the roles `label` and `pos`.
ColumnBox {
    id: root

    property string caption: ""
    property real value: 0
    property real long_value: -1
    property var labels: null

    readonly property real caption_height: Math.ceil(caption_text.implicitHeight)
    readonly property real caption_natural_width: Math.ceil(caption_text.implicitWidth)
    readonly property real caption_min_width:
        Math.ceil(Math.min(caption_text.implicitWidth, caption_metrics.advanceWidth("\u2026")))
    // Height of the bar row (A) and width of the track (T).
    readonly property real bar_height: bar_row.height
    readonly property real track_width: track.width
    readonly property real fill_height: (bar_height - 6) * Math.max(Math.min(value, 1), 0)
    readonly property real long_level: Math.max(Math.min(long_value, 1), 0)

    spacing: 5
    alignment: Box.Stretch
    Box.min_width: Math.max(43, caption_min_width)
    Box.preferred_width: Math.max(43, caption_natural_width)
    Box.horizontal_stretch: 0
    Box.min_height: caption_height + 5
    Box.preferred_height: caption_height + 5
    Box.vertical_stretch: 1

    FontMetrics {
        id: caption_metrics
        font.pixelSize: 11
    }

    RowBox {
        id: bar_row
        objectName: "bar_row"
        spacing: 3
        alignment: Box.Stretch
        Box.min_height: 0
        Box.preferred_height: 0
        Box.vertical_stretch: 1
        Box.min_width: 43
        Box.preferred_width: 43
        Box.horizontal_stretch: 2

        Item {
            id: label_column
            objectName: "label_column"
            Box.min_width: 22
            Box.preferred_width: 0
            Box.max_width: 22
            Box.horizontal_stretch: 1

            Repeater {
                objectName: "label_repeater"
                model: root.labels

                delegate: Text {
                    required property string label
                    required property real pos
                    required property int index

                    objectName: "scale_label_" + index
                    x: 0
                    width: 22
                    height: Math.ceil(implicitHeight)
                    y: Math.max(Math.min(((1 - pos) * (root.bar_height - 6) + 3) - height * 0.5,
                                         root.bar_height - height), 0)
                    text: label
                    textFormat: Text.PlainText
                    color: "#9aa2b0"
                    font.pixelSize: 10
                    horizontalAlignment: Text.AlignRight
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }

        Rectangle {
            id: track
            objectName: "track"
            color: "#05050a"
            border.width: 1
            border.color: "#333844"
            radius: 4
            Box.min_width: 18
            Box.preferred_width: 0
            Box.horizontal_stretch: 1

            // The fill keeps 3 pixels off every edge, so the inside of the
            // rounded border never cuts it and a plain clip serves.
            Item {
                id: track_clip
                objectName: "track_clip"
                x: 0
                y: 0
                width: track.width
                height: track.height
                clip: true

                Rectangle {
                    objectName: "fill"
                    x: 3
                    y: (root.bar_height - 3) - root.fill_height
                    width: root.track_width - 6
                    height: root.fill_height
                    radius: 3
                    border.width: 0
                    gradient: Gradient {
                        GradientStop { position: 0.0; color: "#e74c3c" }
                        GradientStop { position: 0.4; color: "#f1c40f" }
                        GradientStop { position: 1.0; color: "#2ecc71" }
                    }
                }

                // Zero-sized clip: while it clips, the marker inside is gone.
                Item {
                    objectName: "marker_switch"
                    x: 0
                    y: 0
                    width: 0
                    height: 0
                    clip: !(root.long_value >= 0)

                    Rectangle {
                        objectName: "marker"
                        x: 3
                        y: ((1 - root.long_level) * (root.bar_height - 6) + 3) - 1
                        width: root.track_width - 6
                        height: 2
                        color: "#ffffff"
                    }
                }
            }
        }
    }

    Text {
        id: caption_text
        objectName: "caption"
        text: root.caption
        textFormat: Text.PlainText
        color: "#9aa2b0"
        font.pixelSize: 11
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.NoWrap
        maximumLineCount: 1
        elide: Text.ElideRight
        Box.min_height: root.caption_height
        Box.preferred_height: root.caption_height
        Box.vertical_stretch: 0
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
