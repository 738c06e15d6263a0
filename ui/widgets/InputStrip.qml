import QtQuick
import Kestrolux.Widgets

// One cell per row of `lamps` (a list model with the roles `active` and
// `color`): red while active, with the tile's colour as a centred square.
RowBox {
    id: root

    property var lamps: null

    spacing: 5
    alignment: Box.Stretch

    Repeater {
        objectName: "cell_repeater"
        model: root.lamps

        // A plain item carries the row, since a Rectangle's own `color` would
        // clash with the row's `color` role.
        delegate: Item {
            id: cell

            required property bool active
            required property color color
            required property int index

            objectName: "cell_" + index
            Box.preferred_width: 0

            Rectangle {
                objectName: "cell_box"
                x: 0
                y: 0
                width: cell.width
                height: root.height
                radius: 6
                border.width: 1
                border.color: "#3a3f4a"
                color: cell.active ? "#e74c3c" : "#2a2f3a"

                Rectangle {
                    objectName: "square"
                    width: root.height / 2
                    height: root.height / 2
                    x: (cell.width - root.height * 0.5) * 0.5
                    y: (root.height - root.height * 0.5) * 0.5
                    radius: 3
                    border.width: 0
                    color: cell.color
                }
            }
        }
    }
}
