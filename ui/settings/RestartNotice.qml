import QtQuick
import Kestrolux.Widgets

// Saved changes that wait for a restart, with the button that asks for one.
RowBox {
    id: notice
    objectName: "restart_notice"

    required property var app
    readonly property real notice_height: Math.max(48, Math.ceil(message.implicitHeight))

    spacing: 10
    alignment: Box.Stretch
    Box.min_width: 160
    Box.min_height: notice_height
    Box.preferred_height: notice_height
    Box.max_height: notice_height
    Box.vertical_stretch: 0

    FontMetrics {
        id: metrics
        font: message.font
    }

    Text {
        id: message
        objectName: "message"
        text: "Geänderte Geräte/FFT-Größe wirken erst nach Neustart."
        textFormat: Text.PlainText
        color: "#f1c40f"
        font.pixelSize: 13
        wrapMode: Text.WordWrap
        verticalAlignment: Text.AlignVCenter
        Box.min_width: 0
        Box.preferred_width: Math.ceil(metrics.advanceWidth(text))
        Box.horizontal_stretch: 1
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    DialogButton {
        objectName: "restart_button"
        text: "App neu starten"
        primary: true
        Box.fill_cross: false
        onClicked: notice.app.pending_power_action = 1
    }
}
