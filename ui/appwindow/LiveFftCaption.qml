import QtQuick
import Kestrolux.Widgets

// "Live-FFT" above the live spectrum.
Text {
    readonly property real text_height: Math.ceil(implicitHeight)

    objectName: "live_fft_caption_text"
    text: "Live-FFT"
    textFormat: Text.PlainText
    color: "#7fd9e6"
    font.pixelSize: 14
    Box.min_height: text_height
    Box.preferred_height: text_height
    Box.vertical_stretch: 0
    Box.min_width: Math.ceil(implicitWidth)
    Box.preferred_width: Math.ceil(implicitWidth)
    Box.horizontal_stretch: 0
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
