import QtQuick
import Kestrolux.Widgets

// Asks before a restart, a reboot or a power-off. Dims the dialog and takes
// every touch outside its own buttons.
Rectangle {
    id: overlay
    objectName: "confirm_overlay"

    required property var app
    readonly property real box_width: Math.min(overlay.width - 40, 440)
    readonly property int action: overlay.app.pending_power_action

    color: Qt.rgba(0, 0, 0, 204 / 255)

    MouseArea {
        objectName: "blocker"
        anchors.fill: parent
    }

    Rectangle {
        id: box
        objectName: "confirm_box"
        x: (overlay.width - overlay.box_width) / 2
        y: (overlay.height - 190) / 2
        width: overlay.box_width
        height: 190
        color: "#15151c"
        border.width: 1
        border.color: "#333844"
        radius: 12

        ColumnBox {
            x: 22
            y: 0
            width: Math.max(0, box.width - 44)
            height: 190
            padding: 22
            spacing: 18
            alignment: Box.Stretch

            Text {
                id: question
                objectName: "question"
                text: overlay.action === 1 ? "App wirklich neu starten?"
                    : overlay.action === 2 ? "Gerät wirklich neu starten?"
                    : "Gerät wirklich herunterfahren?"
                textFormat: Text.PlainText
                color: "#ffffff"
                font.pixelSize: 18
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                Box.min_height: Math.ceil(implicitHeight)
                Box.preferred_height: Math.ceil(implicitHeight)
                Box.vertical_stretch: 1
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            RowBox {
                objectName: "confirm_buttons"
                spacing: 12
                alignment: Box.Center
                Box.min_height: 48
                Box.preferred_height: 48
                Box.max_height: 48

                DialogButton {
                    objectName: "cancel_button"
                    text: "Abbrechen"
                    Box.fill_cross: false
                    onClicked: overlay.app.pending_power_action = 0
                }
                DialogButton {
                    objectName: "confirm_button"
                    text: "Bestätigen"
                    primary: true
                    Box.fill_cross: false
                    onClicked: {
                        // Each step reads the action again: a handler may have
                        // changed it while it ran.
                        if (overlay.app.pending_power_action === 1)
                            overlay.app.app_restart_confirmed()
                        if (overlay.app.pending_power_action === 2)
                            overlay.app.reboot_confirmed()
                        if (overlay.app.pending_power_action === 3)
                            overlay.app.poweroff_confirmed()
                        overlay.app.pending_power_action = 0
                    }
                }
            }
        }
    }
}
