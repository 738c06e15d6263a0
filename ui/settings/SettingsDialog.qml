import QtQuick
import Kestrolux.Widgets

// The on-screen settings: tab row, the current tab, status line, restart
// notice, "Schließen" and "Speichern", and the confirmation of power actions.
// It covers the whole window and takes every touch, so nothing of the main
// screen reacts while it is open. Every value it edits lives in a window
// property of `app`; the dialog keeps no state of its own, so a fresh
// instance shows the edits made so far.
//
// Tabs are built anew on every visit. Each declares `required property var app`
// and is a box item (or any item with an implicit height) that the dialog places
// in its body.
Rectangle {
    id: dialog
    objectName: "settings_dialog"

    required property var app
    readonly property real window_width: Window.width
    readonly property real window_height: Window.height
    readonly property Item current_tab: frequenz_body.item || audio_body.item || pegel_body.item
                                        || allgemein_body.item || eingaenge_body.item
                                        || alsa_body.item || null
    // A tab's natural height; the body shrinks below it and scrolls when the
    // window has less room.
    readonly property real tab_height: {
        const tab = dialog.current_tab
        if (!tab)
            return 0
        const minimum = tab.minimum_height === undefined ? 0 : tab.minimum_height
        return Math.ceil(Math.max(tab.implicitHeight, minimum))
    }

    function tab_is(number) {
        return Math.abs(dialog.app.settings_tab - number) < 1e-6
    }

    // A row cut off at the body's edge takes no touch until it is scrolled into
    // view: its sliver of a button would otherwise act on a touch that was meant
    // to drag the body. A disabled row passes the touch on to the body, and is
    // dimmed, so that its buttons in view do not look as if they worked.
    function update_reachable_rows() {
        const tab = dialog.current_tab
        if (!tab)
            return
        const top = body.contentY
        const bottom = body.contentY + body.height
        for (let i = 0; i < tab.children.length; ++i) {
            const row = tab.children[i]
            const y = row.mapToItem(body.contentItem, 0, 0).y
            const whole = y >= top - 0.5 && y + row.height <= bottom + 0.5
            row.enabled = whole || row.height > body.height
            row.opacity = row.enabled ? 1 : 0.4
        }
    }

    onCurrent_tabChanged: dialog.update_reachable_rows()

    width: window_width
    height: window_height
    color: "#0d0d12"

    MouseArea {
        objectName: "modal_blocker"
        anchors.fill: parent
    }

    ColumnBox {
        id: column
        objectName: "column"
        x: 16
        y: 0
        width: dialog.window_width - 32
        height: dialog.window_height
        padding: 16
        spacing: 12
        alignment: Box.Stretch

        RowBox {
            id: tab_row
            objectName: "tab_row"
            spacing: 10
            whole_pixels: true
            alignment: Box.Stretch

            Text {
                objectName: "title"
                width: 150
                text: "Einstellungen"
                textFormat: Text.PlainText
                color: "#ffffff"
                font.pixelSize: 22
                verticalAlignment: Text.AlignVCenter
                Box.min_width: 150
                Box.max_width: 150
                Box.horizontal_stretch: 0
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            TabButton {
                objectName: "tab_frequenz"
                text: "Frequenz"
                active: dialog.tab_is(0)
                Box.horizontal_stretch: 1
                onClicked: dialog.app.settings_tab = 0
            }
            TabButton {
                objectName: "tab_audio"
                text: "Audio"
                active: dialog.tab_is(1)
                Box.horizontal_stretch: 1
                onClicked: dialog.app.settings_tab = 1
            }
            TabButton {
                objectName: "tab_pegel"
                text: "Pegel"
                active: dialog.tab_is(2)
                Box.horizontal_stretch: 1
                onClicked: dialog.app.settings_tab = 2
            }
            TabButton {
                objectName: "tab_allgemein"
                text: "Allgemein"
                active: dialog.tab_is(3)
                Box.horizontal_stretch: 1
                onClicked: dialog.app.settings_tab = 3
            }
            TabButton {
                objectName: "tab_eingaenge"
                text: "Eingänge"
                active: dialog.tab_is(4)
                Box.horizontal_stretch: 1
                onClicked: dialog.app.settings_tab = 4
            }
            Loader {
                id: alsa_tab_button
                objectName: "tab_alsa_slot"
                active: dialog.app.alsa_available
                visible: active
                Box.horizontal_stretch: 1
                sourceComponent: TabButton {
                    objectName: "tab_alsa"
                    text: "ALSA"
                    active: dialog.tab_is(5)
                    onClicked: {
                        dialog.app.settings_tab = 5
                        dialog.app.alsa_refresh()
                    }
                }
            }
        }

        Flickable {
            id: body
            objectName: "body"
            visible: dialog.current_tab !== null
            clip: true
            contentWidth: width
            contentHeight: dialog.tab_height
            interactive: contentHeight > height
            boundsBehavior: Flickable.StopAtBounds
            flickableDirection: Flickable.VerticalFlick
            Box.min_height: 0
            Box.preferred_height: dialog.tab_height
            Box.max_height: dialog.tab_height
            Box.vertical_stretch: 0
            onContentYChanged: dialog.update_reachable_rows()
            onHeightChanged: dialog.update_reachable_rows()
            onContentHeightChanged: dialog.update_reachable_rows()
            onMovingChanged: {
                if (!moving)
                    settling.restart()
            }

            // The body's own time after it came to rest, in which a touch still
            // belongs to the movement the finger saw.
            Timer {
                id: settling
                interval: 250
            }

            Loader {
                id: frequenz_body
                objectName: "body_frequenz"
                width: body.width
                active: dialog.tab_is(0)
                sourceComponent: FrequenzTab { app: dialog.app }
            }
            Loader {
                id: audio_body
                objectName: "body_audio"
                width: body.width
                active: dialog.tab_is(1)
                sourceComponent: AudioTab { app: dialog.app }
            }
            Loader {
                id: pegel_body
                objectName: "body_pegel"
                width: body.width
                active: dialog.tab_is(2)
                sourceComponent: PegelTab { app: dialog.app }
            }
            Loader {
                id: allgemein_body
                objectName: "body_allgemein"
                width: body.width
                active: dialog.tab_is(3)
                sourceComponent: AllgemeinTab { app: dialog.app }
            }
            Loader {
                id: eingaenge_body
                objectName: "body_eingaenge"
                width: body.width
                active: dialog.tab_is(4)
                sourceComponent: EingaengeTab { app: dialog.app }
            }
            Loader {
                id: alsa_body
                objectName: "body_alsa"
                width: body.width
                active: dialog.app.alsa_available && dialog.tab_is(5)
                sourceComponent: AlsaTab { app: dialog.app }
            }

            // A touch that lands while the body moves, or just after it came to
            // rest, only stops it: the control under the finger was not where
            // the person saw it. Qt's Flickable stops on such a press but hands
            // it on to the control as well; this cover takes it instead. A drag
            // from it still scrolls the body.
            MouseArea {
                objectName: "motion_guard"
                z: 1
                width: body.width
                height: body.contentHeight
                enabled: body.moving || settling.running
            }
        }

        Item {
            objectName: "gap"
            Box.min_height: 0
            Box.preferred_height: 0
            Box.vertical_stretch: 1
        }

        Text {
            id: status_line
            objectName: "status_line"
            text: dialog.app.settings_status
            textFormat: Text.PlainText
            color: "#f1c40f"
            font.pixelSize: 14
            wrapMode: Text.WordWrap
            Box.min_height: Math.ceil(implicitHeight)
            Box.preferred_height: Math.ceil(implicitHeight)
            Box.vertical_stretch: 0
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Loader {
            id: restart_notice
            objectName: "restart_notice_slot"
            active: dialog.app.restart_notice_visible
            visible: active
            sourceComponent: RestartNotice { app: dialog.app }
        }

        RowBox {
            objectName: "button_row"
            spacing: 12
            alignment: Box.End
            Box.min_height: 48
            Box.preferred_height: 48
            Box.max_height: 48
            Box.vertical_stretch: 0

            DialogButton {
                objectName: "close_button"
                text: "Schließen"
                Box.fill_cross: false
                onClicked: dialog.app.settings_open = false
            }
            DialogButton {
                objectName: "save_button"
                text: "Speichern"
                primary: true
                Box.fill_cross: false
                onClicked: dialog.app.save_settings()
            }
        }
    }

    // A body that scrolls says so: a thin bar in the margin right of it, as long
    // as the part shown is long. It takes no touch.
    Rectangle {
        objectName: "scroll_indicator"
        visible: body.visible && body.contentHeight > body.height
        x: column.x + body.x + body.width + 6
        y: column.y + body.y + body.visibleArea.yPosition * body.height
        width: 4
        height: body.visibleArea.heightRatio * body.height
        radius: 2
        color: "#5a6170"
    }

    Loader {
        objectName: "confirm_slot"
        anchors.fill: parent
        active: dialog.app.pending_power_action !== 0
        sourceComponent: ConfirmOverlay { app: dialog.app }
    }
}
