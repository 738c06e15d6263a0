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

    readonly property bool strip_shown: live_caption_loader.active
    readonly property bool panel_shown: panel_loader.active
    readonly property real column_width: panel_shown ? width - 24 - app.meters_width : width - 16
    readonly property real column_height: height - 16
    readonly property real strip_caption_height: strip_shown && live_caption_loader.item
                                                 ? live_caption_loader.item.text_height : 0
    readonly property real caption_height: Math.ceil(spectrogram_caption.implicitHeight)
    // Everything above the spectrogram caption: the three strip rows and their gaps.
    readonly property real strip_block: strip_shown
                                        ? strip_caption_height + app.live_fft_height + 18 + 3 * 6
                                        : 0
    readonly property real frame_height: Math.max(
        0, column_height - strip_block - caption_height - 18 - 2 * 6)

    Binding {
        target: root.app
        property: "spectrogram_width"
        value: root.column_width
    }
    Binding {
        target: root.app
        property: "spectrogram_height"
        value: root.frame_height
    }

    Item {
        id: content_column
        objectName: "content_column"
        x: 8
        y: 8
        width: root.column_width
        height: root.column_height

        Loader {
            id: live_caption_loader
            objectName: "live_fft_caption"
            active: root.app.live_fft_visible
            visible: active
            x: 0
            y: 0
            width: root.column_width
            height: root.strip_caption_height
            sourceComponent: LiveFftCaption {}
        }

        Loader {
            id: live_view_loader
            objectName: "live_fft_view"
            active: root.app.live_fft_visible
            visible: active
            x: 0
            y: root.strip_caption_height + 6
            width: root.column_width
            height: root.app.live_fft_height
            sourceComponent: LiveFftView {
                image: root.app.live_fft_image
                backdrop: root.color
            }
        }

        Loader {
            id: live_axis_loader
            objectName: "live_fft_axis"
            active: root.app.live_fft_visible
            visible: active
            x: 0
            y: root.strip_caption_height + 6 + root.app.live_fft_height + 6
            width: root.column_width
            height: 18
            sourceComponent: AxisScale {
                ticks: root.app.freq_labels
            }
        }

        Text {
            id: spectrogram_caption
            objectName: "spectrogram_caption"
            x: 0
            y: root.strip_block
            width: root.column_width
            height: root.caption_height
            text: "Spektrogramm"
            textFormat: Text.PlainText
            color: "#7fd9e6"
            font.pixelSize: 14
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        FramedImage {
            id: spectrogram_frame
            objectName: "spectrogram_frame"
            image_name: "spectrogram_image"
            x: 0
            y: root.strip_block + root.caption_height + 6
            width: root.column_width
            height: root.frame_height
            image: root.app.spectrogram_image
            ring_start: root.app.spectrogram_ring_start
            backdrop: root.color
        }

        AxisScale {
            id: spectrogram_axis
            objectName: "spectrogram_axis"
            x: 0
            y: spectrogram_frame.y + root.frame_height + 6
            width: root.column_width
            ticks: root.app.freq_labels
        }
    }

    Loader {
        id: panel_loader
        objectName: "level_panel"
        active: root.app.meters_visible
        visible: active
        x: root.width - 8 - root.app.meters_width
        y: 8
        width: root.app.meters_width
        height: root.height - 16
        sourceComponent: LevelPanel {
            app: root.app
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
        x: (root.width - strip_width) / 2
        y: 12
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
