import QtQuick
import Kestrolux.Widgets

// The "Update" row of the Allgemein tab. It only reports clicks through the
// window's two update callbacks and shows the window's update flags; whatever
// answers those callbacks lives elsewhere.
SettingRow {
    id: section
    objectName: "update_section"

    required property var app

    label: "Update"

    RowBox {
        objectName: "update_buttons"
        spacing: 8
        alignment: Box.Stretch

        DialogButton {
            objectName: "update_search_button"
            text: section.app.update_busy ? "\u2026" : "Suchen"
            onClicked: section.app.update_search_clicked()
        }

        Loader {
            id: apply_slot
            objectName: "update_apply_slot"
            active: section.app.update_available
            visible: active
            sourceComponent: DialogButton {
                objectName: "update_apply_button"
                text: "Aktualisieren"
                primary: true
                onClicked: section.app.update_install_clicked()
            }
        }

        Item {
            objectName: "spacer"
            Box.min_width: 0
            Box.preferred_width: 0
            Box.horizontal_stretch: 1
        }
    }
}
