import QtQuick
import Kestrolux.Widgets

// How the spectrogram is drawn: axis scale, colour map, frequency and dB range.
ColumnBox {
    id: tab
    objectName: "frequenz_tab"

    required property var app

    spacing: 8
    alignment: Box.Stretch
    height: implicitHeight

    OptionRow {
        app: tab.app
        label: "Frequenzachse"
        key: "freq_scale_choice"
        options: ["log", "linear", "mel"]
    }
    OptionRow {
        app: tab.app
        label: "Colormap"
        key: "colormap_choice"
        options: ["inferno", "magma", "heat", "grayscale"]
    }
    NumberRow {
        app: tab.app
        label: "Min-Frequenz"
        key: "min_freq_value"
        minimum: 10
        maximum: 2000
        step: 10
        unit: " Hz"
    }
    NumberRow {
        app: tab.app
        label: "Max-Frequenz"
        key: "max_freq_value"
        minimum: 1000
        maximum: 24000
        step: 500
        unit: " Hz"
    }
    NumberRow {
        app: tab.app
        label: "dB Boden"
        key: "db_floor_value"
        minimum: -120
        maximum: -10
        step: 5
    }
    NumberRow {
        app: tab.app
        label: "dB Decke"
        key: "db_ceil_value"
        minimum: -60
        maximum: 0
        step: 5
    }
}
