import QtQuick
import Kestrolux.Widgets

// The sound card whose capture controls are shown, and one row per control.
// Nothing here waits for "Speichern": the card choice and every mixer change
// go to the window callbacks at once, and the lists come back through the
// window models.
ColumnBox {
    id: tab
    objectName: "alsa_tab"

    required property var app

    // The card list is replaced row by row, so reading a row by position needs
    // a dependency on the model's own change notices.
    property int cards_revision: 0
    readonly property var cards: tab.app.alsa_cards
    readonly property int card_count: {
        tab.cards_revision
        return tab.cards ? tab.cards.count : 0
    }
    readonly property string card_name: {
        tab.cards_revision
        const i = tab.app.alsa_card_index
        if (!tab.cards || i < 0 || i >= tab.card_count)
            return "(keine Karte)"
        const entry = tab.cards.get(i)
        return entry && entry.value !== undefined && entry.value !== null ? String(entry.value)
                                                                           : ""
    }
    readonly property int control_count: tab.app.capture_controls
                                         ? tab.app.capture_controls.count : 0

    function previous_card() {
        const i = tab.app.alsa_card_index
        if (i <= 0)
            return
        tab.app.alsa_card_index = i - 1
        tab.app.alsa_card_chosen()
    }

    function next_card() {
        const i = tab.app.alsa_card_index
        if (i >= tab.card_count - 1)
            return
        tab.app.alsa_card_index = i + 1
        tab.app.alsa_card_chosen()
    }

    spacing: 8
    alignment: Box.Stretch
    height: implicitHeight

    Connections {
        target: tab.cards
        ignoreUnknownSignals: true
        function onDataChanged() { tab.cards_revision += 1 }
        function onRowsInserted() { tab.cards_revision += 1 }
        function onRowsRemoved() { tab.cards_revision += 1 }
        function onModelReset() { tab.cards_revision += 1 }
    }

    RowBox {
        id: card_row
        objectName: "card_row"
        spacing: 8
        alignment: Box.Stretch
        Box.min_height: 48
        Box.preferred_height: 48
        Box.max_height: 48
        Box.vertical_stretch: 0

        Text {
            objectName: "card_label"
            height: 48
            text: "Karte"
            textFormat: Text.PlainText
            color: "#cdd3dd"
            font.pixelSize: 15
            verticalAlignment: Text.AlignVCenter
            Box.min_width: 70
            Box.max_width: 70
            Box.horizontal_stretch: 0
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Rectangle {
            objectName: "previous_card"
            radius: 6
            border.width: 0
            color: previous_touch.containsPress ? "#1f5a94" : "#2f333c"
            Box.min_width: 46
            Box.max_width: 46
            Box.horizontal_stretch: 0

            Text {
                objectName: "glyph"
                width: Math.ceil(implicitWidth)
                height: Math.ceil(implicitHeight)
                x: (46 - width) / 2
                y: (48 - height) / 2
                text: "\u25c0"
                color: "#ffffff"
                font.pixelSize: 18
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            MouseArea {
                id: previous_touch
                objectName: "touch"
                x: 0
                y: 0
                width: 46
                height: 48
                onClicked: tab.previous_card()
            }
        }

        Rectangle {
            id: name_box
            objectName: "card_name_box"
            radius: 8
            border.width: 1
            border.color: "#333844"
            color: "#0e0e14"
            Box.min_width: 0
            Box.preferred_width: 0
            Box.horizontal_stretch: 1

            Text {
                objectName: "card_name"
                x: 6
                y: (48 - height) / 2
                width: Math.max(0, name_box.width - 12)
                height: Math.ceil(implicitHeight)
                text: tab.card_name
                textFormat: Text.PlainText
                color: "#eef1f5"
                font.pixelSize: 14
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
                maximumLineCount: 1
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        Rectangle {
            objectName: "next_card"
            radius: 6
            border.width: 0
            color: next_touch.containsPress ? "#1f5a94" : "#2f333c"
            Box.min_width: 46
            Box.max_width: 46
            Box.horizontal_stretch: 0

            Text {
                objectName: "glyph"
                width: Math.ceil(implicitWidth)
                height: Math.ceil(implicitHeight)
                x: (46 - width) / 2
                y: (48 - height) / 2
                text: "\u25b6"
                color: "#ffffff"
                font.pixelSize: 18
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            MouseArea {
                id: next_touch
                objectName: "touch"
                x: 0
                y: 0
                width: 46
                height: 48
                onClicked: tab.next_card()
            }
        }

        DialogButton {
            objectName: "refresh_button"
            text: "Aktualisieren"
            Box.min_width: 150
            onClicked: tab.app.alsa_refresh()
        }
    }

    Loader {
        objectName: "no_controls_slot"
        active: tab.control_count === 0
        visible: active
        sourceComponent: Text {
            objectName: "no_controls_notice"
            text: "Keine Aufnahme-Regler (Karte ohne Capture oder kein Zugriff)."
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
        objectName: "control_rows"
        model: tab.app.capture_controls

        delegate: CaptureControlRow {
            required property int index
            required property var model

            app: tab.app
            row_index: index
            control_name: model.name === undefined || model.name === null ? "" : model.name
            element_index: typeof model.element_index === "number" ? model.element_index : 0
            label: typeof model.label === "string" && model.label !== "" ? model.label
                                                                         : control_name
            volume: model.volume === undefined || model.volume === null ? 0 : model.volume
            has_switch: model.has_switch === true
            mute: model.mute === true
        }
    }
}
