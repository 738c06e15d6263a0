import QtQuick
import Kestrolux.Widgets

// The numbers behind the dB(A) meter and the long-term loudness display.
ColumnBox {
    id: tab
    objectName: "pegel_tab"

    required property var app

    spacing: 8
    alignment: Box.Stretch
    height: implicitHeight

    NumberRow {
        app: tab.app
        label: "dB(A) Kalibrierung"
        key: "dba_cal_value"
        minimum: -60
        maximum: 60
        step: 1
    }
    NumberRow {
        app: tab.app
        label: "dB(A) Skala min"
        key: "dba_min_value"
        minimum: -120
        maximum: 0
        step: 5
    }
    NumberRow {
        app: tab.app
        label: "dB(A) Skala max"
        key: "dba_max_value"
        minimum: -60
        maximum: 40
        step: 5
    }
    NumberRow {
        app: tab.app
        label: "LUFS-Ziel"
        key: "lufs_target_value"
        minimum: -60
        maximum: 0
        step: 1
    }
    NumberRow {
        app: tab.app
        label: "LUFS-Toleranz"
        key: "lufs_tolerance_value"
        minimum: 0.5
        maximum: 20
        step: 0.5
        decimals: 1
    }
    NumberRow {
        app: tab.app
        label: "LUFS-Übergang"
        key: "lufs_transition_value"
        minimum: 1
        maximum: 40
        step: 1
    }
    NumberRow {
        app: tab.app
        label: "LUFS-Fenster"
        key: "lufs_window_value"
        minimum: 1
        maximum: 120
        step: 5
        unit: " s"
    }
}
