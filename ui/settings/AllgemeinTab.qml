import QtQuick
import Kestrolux.Widgets

// Frame rate, the two display switches, the version and the power buttons.
// The controls only edit window properties; "Speichern" stores them. The
// power buttons only name the action: the dialog's confirmation asks first.
// Below the rows sits the update section, which exists only while the window
// enables it.
ColumnBox {
    id: tab
    objectName: "allgemein_tab"

    required property var app

    component SwitchRow: SettingRow {
        id: switch_row

        property bool is_on: false
        signal edited(bool is_on)

        // The switch sits flush with the top of its row; the spacer takes the
        // rest of the row.
        RowBox {
            objectName: "switch_wrapper"
            spacing: 0
            alignment: Box.Stretch
            Box.min_width: 84
            Box.preferred_width: 84
            Box.horizontal_stretch: 2
            Box.min_height: 40
            Box.preferred_height: 40
            Box.max_height: 40

            ToggleSwitch {
                objectName: "switch"
                is_on: switch_row.is_on
                Box.horizontal_stretch: 1
                onEdited: (on) => switch_row.edited(on)
            }
            Item {
                objectName: "spacer"
                Box.min_width: 0
                Box.preferred_width: 0
                Box.horizontal_stretch: 1
            }
        }
    }

    spacing: 8
    alignment: Box.Stretch
    height: implicitHeight

    NumberRow {
        objectName: "frame_rate_row"
        app: tab.app
        label: "Framerate"
        key: "frame_rate_value"
        minimum: 5
        maximum: 60
        step: 5
        unit: " fps"
    }

    SwitchRow {
        objectName: "show_fft_row"
        label: "Live-FFT zeigen"
        is_on: tab.app.show_fft_setting
        onEdited: (on) => tab.app.show_fft_setting = on
    }

    SwitchRow {
        objectName: "show_meters_row"
        label: "Pegel-Panel zeigen"
        is_on: tab.app.show_meters_setting
        onEdited: (on) => tab.app.show_meters_setting = on
    }

    SettingRow {
        objectName: "version_row"
        label: "Version"

        Text {
            objectName: "version_value"
            height: 48
            text: tab.app.version_text
            textFormat: Text.PlainText
            color: "#eef1f5"
            font.pixelSize: 16
            verticalAlignment: Text.AlignVCenter
            Box.min_width: Math.ceil(implicitWidth)
            Box.preferred_width: Math.ceil(implicitWidth)
            Box.horizontal_stretch: 1
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    SettingRow {
        objectName: "system_row"
        label: "System"

        RowBox {
            objectName: "power_buttons"
            spacing: 8
            alignment: Box.Stretch

            DialogButton {
                objectName: "app_restart_button"
                text: "App neu starten"
                onClicked: tab.app.pending_power_action = 1
            }
            DialogButton {
                objectName: "reboot_button"
                text: "Neustart"
                onClicked: tab.app.pending_power_action = 2
            }
            DialogButton {
                objectName: "poweroff_button"
                text: "Herunterfahren"
                onClicked: tab.app.pending_power_action = 3
            }
        }
    }

    Loader {
        objectName: "update_section_slot"
        active: tab.app.update_enabled
        visible: active
        Box.min_height: 48
        Box.preferred_height: 48
        Box.max_height: 48
        Box.vertical_stretch: 0
        sourceComponent: UpdateSection { app: tab.app }
    }

    Loader {
        id: update_status_slot
        objectName: "update_status_slot"
        active: tab.app.update_enabled && tab.app.update_status !== ""
        visible: active
        sourceComponent: Text {
            objectName: "update_status_text"
            text: tab.app.update_status
            textFormat: Text.PlainText
            color: "#7fd9e6"
            font.pixelSize: 13
            wrapMode: Text.WordWrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Box.min_height: Math.ceil(implicitHeight)
            Box.preferred_height: Math.ceil(implicitHeight)
            Box.vertical_stretch: 0
        }
    }
}
