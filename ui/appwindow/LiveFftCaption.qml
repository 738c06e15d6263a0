import QtQuick

// "Live-FFT" above the live spectrum.
Text {
    readonly property real text_height: Math.ceil(implicitHeight)

    objectName: "live_fft_caption_text"
    text: "Live-FFT"
    textFormat: Text.PlainText
    color: "#7fd9e6"
    font.pixelSize: 14
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
