import QtQuick
import QtQuick.Window
import Kestrolux.Widgets
import Kestrolux.Settings

// The main screen: the content column (live FFT strip, spectrogram with its
// caption and axis) on the left, the level panel on the right, the gear button
// in the top right corner, and over everything the status banner, the input
// strip and the settings dialog. Every value comes from `app`, the AppWindow.
Window {
    id: root

    required property var app

    title: "Kestrolux"
    color: "#0d0d12"
    width: 1024
    height: 600

    // A desktop can neither squeeze nor stretch the window past what its row
    // can take (the row stands 8 from the top and the bottom).
    minimumWidth: Math.ceil(root_row.minimum_width)
    minimumHeight: Math.ceil(root_row.minimum_height + 16)
    maximumWidth: Math.min(Math.ceil(root_row.maximum_width), 16777215)
    maximumHeight: Math.min(Math.ceil(root_row.maximum_height + 16), 16777215)

    // Where the input lamps stand. Centred 12 from the top, unless they would
    // cover the status banner or the level panel's title there: then beside
    // the banner, as near the centre as the room up to the title (or the gear)
    // allows, and where that is too narrow below the banner, left of the panel.
    function lamp_place(strip_width) {
        const gap = 6
        const banner = banner_slot.item
        const banner_box = banner ? Qt.rect(banner_slot.x + banner.x, banner_slot.y + banner.y,
                                            banner.width, banner.height) : null
        const panel = level_slot.item
        const panel_x = root_row.x + level_slot.x
        const title = panel ? Qt.rect(panel_x + panel.heading_rect.x,
                                      root_row.y + level_slot.y + panel.heading_rect.y,
                                      panel.heading_rect.width, panel.heading_rect.height)
                            : null
        function clear_of(box, x, y) {
            return !box || x + strip_width + gap <= box.x || x >= box.x + box.width + gap
                    || y + 22 + gap <= box.y || y >= box.y + box.height + gap
        }
        const centred = (root.width - strip_width) / 2
        if (clear_of(banner_box, centred, 12) && clear_of(title, centred, 12))
            return Qt.point(centred, 12)
        const left_end = banner_box ? banner_box.x + banner_box.width + gap : 8
        const right_end = (title ? title.x : gear_button.x) - gap
        if (right_end - left_end >= strip_width)
            return Qt.point(Math.max(left_end, Math.min(centred, right_end - strip_width)), 12)
        if (!banner_box)
            return Qt.point(centred, 12)
        const below_end = (panel ? panel_x : gear_button.x) - gap
        return Qt.point(Math.max(8, Math.min(centred, below_end - strip_width)),
                        banner_box.y + banner_box.height + gap)
    }

    Binding {
        target: root.app
        property: "spectrogram_width"
        value: content_column.width
    }
    Binding {
        target: root.app
        property: "spectrogram_height"
        value: spectrogram_frame.height
    }

    // The content column and, while it is shown, the level panel beside it.
    RowBox {
        id: root_row
        objectName: "root_row"
        x: 0
        y: 8
        width: root.width
        height: Math.max(root.height - 16, 0)
        padding: 8
        spacing: 8
        alignment: Box.Stretch

        // Only the spectrogram frame grows and shrinks: it takes whatever
        // height the other rows and the gaps leave.
        ColumnBox {
            id: content_column
            objectName: "content_column"
            spacing: 6
            alignment: Box.Stretch
            Box.horizontal_stretch: 1

            Loader {
                objectName: "live_fft_caption"
                active: root.app.live_fft_visible
                visible: active
                sourceComponent: LiveFftCaption {}
            }

            Loader {
                objectName: "live_fft_view"
                active: root.app.live_fft_visible
                visible: active
                sourceComponent: LiveFftView {
                    image: root.app.live_fft_image
                    backdrop: root.color
                    Box.min_height: root.app.live_fft_height
                    Box.preferred_height: Math.max(natural_height, 0)
                    Box.max_height: root.app.live_fft_height
                    Box.vertical_stretch: 0
                    Box.preferred_width: natural_width
                    Box.horizontal_stretch: 0
                }
            }

            Loader {
                objectName: "live_fft_axis"
                active: root.app.live_fft_visible
                visible: active
                sourceComponent: AxisScale {
                    ticks: root.app.freq_labels
                    Box.preferred_height: 0
                    Box.vertical_stretch: 1
                }
            }

            Text {
                id: spectrogram_caption
                objectName: "spectrogram_caption"
                text: "Spektrogramm"
                textFormat: Text.PlainText
                color: "#7fd9e6"
                font.pixelSize: 14
                Box.min_height: Math.ceil(implicitHeight)
                Box.preferred_height: Math.ceil(implicitHeight)
                Box.vertical_stretch: 0
                Box.min_width: Math.ceil(implicitWidth)
                Box.preferred_width: Math.ceil(implicitWidth)
                Box.horizontal_stretch: 0
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            FramedImage {
                id: spectrogram_frame
                objectName: "spectrogram_frame"
                image_name: "spectrogram_image"
                image: root.app.spectrogram_image
                ring_start: root.app.spectrogram_ring_start
                backdrop: root.color
                Box.min_height: 0
                Box.preferred_height: Math.max(natural_height, 0)
                Box.vertical_stretch: 1
                Box.preferred_width: natural_width
            }

            AxisScale {
                id: spectrogram_axis
                objectName: "spectrogram_axis"
                ticks: root.app.freq_labels
                Box.preferred_height: 0
                Box.vertical_stretch: 1
            }
        }

        Loader {
            id: level_slot
            objectName: "level_panel"
            active: root.app.meters_visible
            visible: active
            sourceComponent: LevelPanel {
                app: root.app
            }
        }
    }

    Rectangle {
        id: gear_button
        objectName: "gear_button"
        x: root.width - 56
        y: 8
        width: 46
        height: 38
        radius: 8
        border.width: 1
        border.color: "#3a3f4a"
        color: gear_touch.containsPress ? "#23262e" : "#2f333c"

        Text {
            objectName: "gear_glyph"
            width: Math.ceil(implicitWidth)
            height: Math.ceil(implicitHeight)
            x: (46 - width) / 2
            y: (38 - height) / 2
            text: "\u2699"
            textFormat: Text.PlainText
            color: "#ffffff"
            font.pixelSize: 22
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        MouseArea {
            id: gear_touch
            objectName: "gear_touch"
            anchors.fill: parent
            onClicked: root.app.settings_open = !root.app.settings_open
        }
    }

    Loader {
        id: banner_slot
        objectName: "status_banner"
        active: root.app.status_text !== ""
        visible: active
        sourceComponent: StatusBanner {
            text: root.app.status_text
            color: root.app.status_color
            window_width: root.width
        }
    }

    Loader {
        objectName: "input_strip_area"
        active: root.app.inputs_visible
        visible: active
        readonly property real strip_width: root.app.tile_lamps.count * 30
        readonly property point place: root.lamp_place(strip_width)
        x: place.x
        y: place.y
        width: strip_width
        height: 22
        sourceComponent: InputStrip {
            objectName: "input_strip"
            lamps: root.app.tile_lamps
        }
    }

    Loader {
        objectName: "settings_dialog"
        active: root.app.settings_open
        visible: active
        x: 0
        y: 0
        width: root.width
        height: root.height
        sourceComponent: SettingsDialog {
            app: root.app
        }
    }
}
