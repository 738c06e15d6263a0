import QtQuick
import Kestrolux.Widgets

// Capture devices and channels of both paths, FFT length, overlap and buffer.
ColumnBox {
    id: tab
    objectName: "audio_tab"

    required property var app

    spacing: 8
    alignment: Box.Stretch
    height: implicitHeight

    DeviceRow {
        app: tab.app
        label: "FFT-Gerät"
        key: "fft_device_index"
    }
    NumberRow {
        app: tab.app
        label: "FFT-Kanal"
        key: "fft_channel"
        minimum: 0
        maximum: 16
        step: 1
    }
    DeviceRow {
        app: tab.app
        label: "Loudness-Gerät"
        key: "loudness_device_index"
    }
    NumberRow {
        app: tab.app
        label: "Loudness-Kanal"
        key: "loudness_channel"
        minimum: 0
        maximum: 16
        step: 1
    }
    OptionRow {
        app: tab.app
        label: "FFT-Größe"
        key: "fft_size_text"
        options: ["512", "1024", "2048", "4096"]
    }
    NumberRow {
        app: tab.app
        label: "FFT-Overlap"
        key: "fft_overlap_value"
        minimum: 1
        maximum: 8
        step: 1
    }
    OptionRow {
        app: tab.app
        label: "Audio-Puffer"
        key: "audio_buffer_text"
        options: ["256", "512", "1024", "2048", "4096"]
    }
}
