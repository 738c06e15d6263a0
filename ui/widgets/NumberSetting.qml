import QtQuick
import Kestrolux.Widgets

// "−", the value with its unit, "+". A click reports the stepped value through
// `edited`; the host writes it back into whatever `value` is bound to.
RowBox {
    id: root

    property real value: 0
    property real minimum: 0
    property real maximum: 100
    property real step: 1
    property int decimals: 0
    property string unit: ""
    signal edited(real value)

    readonly property string shown_text: NumberText.shown(root.value, root.decimals) + root.unit
    readonly property real value_label_width: Math.ceil(value_label.implicitWidth)
    readonly property real label_height: Math.max(Math.ceil(minus_label.implicitHeight),
                                                  Math.ceil(value_label.implicitHeight),
                                                  Math.ceil(plus_label.implicitHeight))

    spacing: 8
    alignment: Box.Stretch
    Box.horizontal_stretch: 1
    Box.min_height: label_height
    Box.preferred_height: label_height

    Rectangle {
        id: minus_box
        objectName: "minus_box"
        radius: 8
        border.width: 0
        color: minus_touch.containsPress ? "#1f5a94" : "#2f333c"
        Box.min_width: 56
        Box.max_width: 56
        Box.fill_cross: false
        height: 48

        Text {
            id: minus_label
            objectName: "minus_label"
            width: Math.ceil(implicitWidth)
            height: Math.ceil(implicitHeight)
            x: (56 - width) / 2
            y: (48 - height) / 2
            text: "\u2212"
            color: "#ffffff"
            font.pixelSize: 26
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        MouseArea {
            id: minus_touch
            objectName: "minus_touch"
            x: 0
            y: 0
            width: 56
            height: 48
            onClicked: root.edited(NumberText.stepped(root.value, -root.step, root.minimum,
                                                      root.maximum))
        }
    }

    Rectangle {
        id: value_box
        objectName: "value_box"
        radius: 8
        border.width: 1
        border.color: "#333844"
        color: "#0e0e14"
        Box.min_width: root.value_label_width
        Box.preferred_width: root.value_label_width
        Box.horizontal_stretch: 1
        Box.fill_cross: false
        height: 48

        Text {
            id: value_label
            objectName: "value_label"
            width: Math.ceil(implicitWidth)
            height: Math.ceil(implicitHeight)
            x: (value_box.width - width) / 2
            y: (48 - height) / 2
            text: root.shown_text
            textFormat: Text.PlainText
            color: "#eef1f5"
            font.pixelSize: 17
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    Rectangle {
        id: plus_box
        objectName: "plus_box"
        radius: 8
        border.width: 0
        color: plus_touch.containsPress ? "#1f5a94" : "#2f333c"
        Box.min_width: 56
        Box.max_width: 56
        Box.fill_cross: false
        height: 48

        Text {
            id: plus_label
            objectName: "plus_label"
            width: Math.ceil(implicitWidth)
            height: Math.ceil(implicitHeight)
            x: (56 - width) / 2
            y: (48 - height) / 2
            text: "+"
            color: "#ffffff"
            font.pixelSize: 26
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        MouseArea {
            id: plus_touch
            objectName: "plus_touch"
            x: 0
            y: 0
            width: 56
            height: 48
            onClicked: root.edited(NumberText.stepped(root.value, root.step, root.minimum,
                                                      root.maximum))
        }
    }
}
