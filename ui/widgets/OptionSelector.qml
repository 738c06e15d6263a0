import QtQuick
import Kestrolux.Widgets

// One button per entry of `options` (a list of strings); the button whose
// entry equals `value` is highlighted. A click reports the entry through
// `edited`; the host writes it back into whatever `value` is bound to.
RowBox {
    id: root

    property var options: []
    property string value: ""
    signal edited(string value)

    spacing: 6
    alignment: Box.Stretch
    // The shared-out width seldom divides evenly; fractional buttons would be
    // drawn a pixel wider, into the gaps and past the row's end.
    whole_pixels: true
    // An empty list asks for no width at all.
    Box.max_width: root.maximum_width

    FontMetrics {
        id: label_metrics
        font.pixelSize: 14
    }

    Repeater {
        model: root.options

        delegate: Rectangle {
            id: button

            required property var modelData
            required property int index
            readonly property string entry: modelData === undefined || modelData === null
                                            ? "" : String(modelData)
            readonly property real natural_width: Math.ceil(label.implicitWidth)
            readonly property real minimum_part:
                Math.ceil(Math.min(label.implicitWidth, label_metrics.advanceWidth("\u2026")))

            objectName: "option_" + index
            radius: 8
            border.width: 1
            border.color: "#333844"
            color: button.entry === root.value ? "#2b6cb0" : "#0e0e14"
            // The selector's height across is the tallest label, as minimum too:
            // squeezed any lower, the labels would be cut.
            implicitHeight: Math.ceil(label.implicitHeight)
            Box.min_height: implicitHeight
            Box.min_width: minimum_part + 12
            Box.preferred_width: Math.max(natural_width, minimum_part) + 12
            Box.horizontal_stretch: 1

            Text {
                id: label
                objectName: "label"
                x: 6
                y: 0
                width: Math.max(0, button.width - 12)
                height: root.height
                text: button.entry
                textFormat: Text.PlainText
                color: "#eef1f5"
                font.pixelSize: 14
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                wrapMode: Text.NoWrap
                maximumLineCount: 1
                elide: Text.ElideRight
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            MouseArea {
                objectName: "touch"
                x: 0
                y: 0
                width: button.width
                height: root.height
                onClicked: root.edited(button.entry)
            }
        }
    }
}
