/*
 * Loads one QML page that puts every widget at a fixed place inside row and column boxes, gives
 * the image widget a generated picture and grabs the rendered window. The test checks that a root
 * item was created, that the grab has the harness's window size, and that every direct child of
 * the five named boxes got a nonzero width and height. The page properties hold the values the
 * selectors and the toggle write back through their edit handlers. Setting KX_UI_SCREENSHOT also
 * saves the grab as a file.
 */
#include <gtest/gtest.h>

#include <QDir>

#include "ui_harness.h"

// One window with every component, as a visual check and a smoke test that
// they all load, lay out and render without a QML warning.
namespace {

// The objectName values are the handles w.find() uses in the test, so renaming one here breaks its
// lookup there; the three ListModels feed the axis ticks, the input lamps and the meter scale
// labels.
const QByteArray kGallery = qml_with_imports(R"qml(
Rectangle {
    id: page
    color: "#0d0d12"
    property bool fft_on: true
    property string scale_choice: "Log"
    property real lufs_window: 116
    property int device_index: 1

    ListModel {
        id: ticks
        ListElement { label: "50"; pos: 0.0 }
        ListElement { label: "100"; pos: 0.1 }
        ListElement { label: "1k"; pos: 0.5 }
        ListElement { label: "10k"; pos: 0.9 }
        ListElement { label: "20k"; pos: 1.0 }
    }
    ListModel {
        id: lamps
        ListElement { active: true; color: "#2ecc71" }
        ListElement { active: false; color: "#3498db" }
        ListElement { active: true; color: "#f1c40f" }
    }
    ListModel {
        id: meter_labels
        ListElement { label: "0"; pos: 1.0 }
        ListElement { label: "-20"; pos: 0.5 }
        ListElement { label: "-40"; pos: 0.0 }
    }

    RoundedImage {
        objectName: "image"
        x: 16; y: 16; width: 480; height: 120
        radius: 8
    }
    AxisScale { objectName: "axis"; x: 16; y: 140; width: 480; ticks: ticks }
    InputStrip { objectName: "strip"; x: 16; y: 170; width: 90; height: 22; lamps: lamps }

    ColumnBox {
        objectName: "levels"
        x: 520; y: 16; width: 240; height: 120
        spacing: 4
        LevelValueRow { caption: "Momentary"; value: "-23.0 LUFS" }
        LevelValueRow { caption: "Short-term"; value: "-21.4 LUFS" }
        LevelValueRow { caption: "dB(A)"; value: "54.2" }
    }
    RowBox {
        objectName: "meters"
        x: 780; y: 16; width: 228; height: 220
        spacing: 8
        MeterBar { caption: "LUFS-M"; value: 0.7; long_value: 0.5; labels: meter_labels }
        MeterBar { caption: "dB(A)"; value: 0.35; labels: meter_labels }
        MeterBar { caption: "True Peak"; value: 1.2; long_value: 0.9; labels: meter_labels }
    }

    RowBox {
        objectName: "tabs"
        x: 16; y: 250; width: 700; height: 44
        spacing: 6
        TabButton { text: "Frequenz"; active: true; Box.horizontal_stretch: 1 }
        TabButton { text: "Audio"; Box.horizontal_stretch: 1 }
        TabButton { text: "Pegel"; Box.horizontal_stretch: 1 }
        TabButton { text: "Allgemein"; Box.horizontal_stretch: 1 }
        TabButton { text: "Eingänge"; Box.horizontal_stretch: 1 }
    }
    ColumnBox {
        objectName: "rows"
        x: 16; y: 302; width: 700; height: 232
        spacing: 8
        OptionSelector {
            options: ["Linear", "Log", "Mel"]
            value: page.scale_choice
            onEdited: (v) => page.scale_choice = v
        }
        NumberSetting {
            minimum: 1; maximum: 120; step: 5; unit: " s"
            value: page.lufs_window
            onEdited: (v) => page.lufs_window = v
        }
        DeviceSelector {
            devices: ["(Standard)", "USB Audio Device", "HDMI"]
            current_index: page.device_index
            onEdited: (i) => page.device_index = i
        }
        RowBox {
            spacing: 10
            ToggleSwitch { is_on: page.fft_on; onEdited: (on) => page.fft_on = on }
            ToggleSwitch { is_on: !page.fft_on }
            Item { Box.horizontal_stretch: 1 }
        }
    }
    RowBox {
        objectName: "foot"
        x: 16; y: 542; width: 700; height: 48
        spacing: 8
        alignment: Box.End
        DialogButton { text: "Schließen" }
        DialogButton { text: "Speichern"; primary: true }
    }
}
)qml");

// A 240 by 60 gradient: red equals x (0 to 239, within one byte), blue is 255 minus x, and green
// grows with y, so the image widget shows varied content in the grab.
QImage test_picture() {
    QImage image(240, 60, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            image.setPixel(x, y, qRgb(x, (y * 4) % 256, 255 - x));
        }
    }
    return image;
}

}  // namespace

TEST(Gallery, EveryComponentLoadsAndRenders) {
    UiTestWindow w(kGallery);
    ASSERT_NE(w.root(), nullptr);
    // The picture is set only after the window is built, so the grab below already renders it.
    w.find("image")->setProperty("image", test_picture());
    const QImage shot = w.grab();
    // A failed grab gives a null image; the ASSERT ends the test before the size check compares
    // against it.
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.size(), QSize(kUiTestWindowWidth, kUiTestWindowHeight));
    // Every component was given room by its box.
    for (const char* name : {"levels", "meters", "tabs", "rows", "foot"}) {
        QQuickItem* box = w.find(name);
        ASSERT_NE(box, nullptr);
        for (QQuickItem* child : box->childItems()) {
            EXPECT_GT(child->width(), 0) << name;
            EXPECT_GT(child->height(), 0) << name;
        }
    }
    // A look at the whole window, for people: KX_UI_SCREENSHOT=/path/file.png.
    const QByteArray path = qgetenv("KX_UI_SCREENSHOT");
    // An unset or empty variable writes nothing; when a path is given, a failed save fails the
    // test.
    if (!path.isEmpty()) {
        EXPECT_TRUE(shot.save(QString::fromLocal8Bit(path)));
    }
}
