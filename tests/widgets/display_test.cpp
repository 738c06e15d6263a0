/*
 * Tests the main-screen QML items: an axis scale of ticks and labels, a strip of input lamps, a
 * caption and value row, a meter bar, Loader-based trees inside row and column boxes, and an image
 * item with rounded corners. For the model-driven items, the tests compare item pointers before
 * and after a row changes to check that existing instances are updated rather than recreated. The
 * image tests render the window and read single pixels. The last test compares what the screen
 * shows after a frame swap with a fresh grab.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QScreen>
#include <QSignalSpy>

#include "ui_harness.h"

// The main-screen pieces: scale, lamps, level rows, meter bars; repeated and
// conditional trees; the rounded image item.
TEST(AxisScale, PlacesTicksAndClampedLabelsAndUpdatesRowsInPlace) {
    UiTestWindow w(qml_with_imports(R"qml(
Item {
    property alias ticks: model
    ListModel {
        id: model
        ListElement { label: "20"; pos: 0 }
        ListElement { label: "1k"; pos: 0.5 }
        ListElement { label: "20k"; pos: 1 }
    }
    AxisScale { objectName: "axis"; x: 0; y: 100; width: 400; ticks: model }
}
)qml"));
    QQuickItem* axis = w.find("axis");
    ASSERT_NE(axis, nullptr);
    // The height of 18 is the item's own, since the snippet sets none.
    EXPECT_EQ(axis->height(), 18);
    // A tick sits at pos * width - 0.5, so 0, 200 and 400 on the 400 px axis become -0.5, 199.5
    // and 399.5.
    const double expected_tick_x[] = {-0.5, 199.5, 399.5};
    for (int i = 0; i < 3; ++i) {
        QQuickItem* tick = w.find(axis, QString("tick_%1").arg(i));
        EXPECT_DOUBLE_EQ(tick->x(), expected_tick_x[i]);
        EXPECT_EQ(tick->property("color").value<QColor>().name(), "#55606f");
        EXPECT_EQ(tick->height(), 5);
    }
    QQuickItem* first = w.find(axis, "label_0");
    QQuickItem* middle = w.find(axis, "label_1");
    QQuickItem* last = w.find(axis, "label_2");
    // Labels are centred on their ticks but kept inside the axis: the first starts at 0 and the
    // last ends at 400.
    EXPECT_EQ(first->x(), 0);
    EXPECT_DOUBLE_EQ(middle->x(), 200 - middle->width() / 2);
    EXPECT_DOUBLE_EQ(last->x(), 400 - last->width());
    EXPECT_EQ(middle->y(), 6);

    // Every label is drawn above every tick.
    const auto children = axis->childItems();
    // These hold the index of the last tick child and of the first label child; at equal z, later
    // children in childItems paint above earlier ones.
    int last_tick = -1, first_label = 1000;
    for (int i = 0; i < children.size(); ++i) {
        if (children[i]->objectName().startsWith("tick_")) last_tick = i;
        if (children[i]->objectName().startsWith("label_")) first_label = std::min(first_label, i);
    }
    EXPECT_LT(last_tick, first_label);

    // A changed row updates its existing instances; the width moves them too.
    QObject* model = w.read("ticks").value<QObject*>();
    // Rows are changed in place through ListModel.setProperty, called by name.
    QMetaObject::invokeMethod(model, "setProperty", Q_ARG(int, 1), Q_ARG(QString, "pos"),
                              Q_ARG(QVariant, 0.25));
    QMetaObject::invokeMethod(model, "setProperty", Q_ARG(int, 1), Q_ARG(QString, "label"),
                              Q_ARG(QVariant, "500"));
    w.settle();
    // The same label object survives the change, so the row was updated rather than recreated.
    EXPECT_EQ(w.find(axis, "label_1"), middle);
    EXPECT_EQ(middle->property("text").toString(), "500");
    // A pos of 0.25 on 400 px gives 99.5; widening the axis to 800 gives 199.5 without any model
    // change.
    EXPECT_DOUBLE_EQ(w.find(axis, "tick_1")->x(), 99.5);
    axis->setWidth(800);
    EXPECT_DOUBLE_EQ(w.find(axis, "tick_1")->x(), 199.5);
    EXPECT_EQ(w.find(axis, "label_1"), middle);

    const auto items = accessible_items(axis);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].role, QAccessible::StaticText);
    EXPECT_EQ(items[1].name, "500");
}

TEST(InputStrip, CellsShareTheWidthAndLightUpInPlace) {
    struct Case {
        int lamps;
        double cell_width;
    };
    // Each strip gives 30 px per lamp with 5 px gaps, so a cell is (30n - 5(n - 1)) / n: 30 for
    // one lamp, 27.5 for two, 25.3125 for sixteen.
    for (const Case c : {Case{1, 30}, Case{2, 27.5}, Case{16, 25.3125}}) {
        QByteArray rows;
        for (int i = 0; i < c.lamps; ++i) {
            rows += "ListElement { active: false; color: \"#3498db\" }\n";
        }
        UiTestWindow w(qml_with_imports(
            "Item {\n property alias lamps: model\n"
            "ListModel { id: model\n" +
            rows + "}\nInputStrip { objectName: \"strip\"; width: " +
            QByteArray::number(30 * c.lamps) + "; height: 22; lamps: model }\n}\n"));
        QQuickItem* strip = w.find("strip");
        ASSERT_NE(strip, nullptr);
        for (int i = 0; i < c.lamps; ++i) {
            QQuickItem* cell = w.find(strip, QString("cell_%1").arg(i));
            EXPECT_NEAR(cell->width(), c.cell_width, 1e-4) << c.lamps;
            EXPECT_NEAR(cell->x(), i * (c.cell_width + 5), 1e-3) << c.lamps;
        }
        QQuickItem* cell0 = w.find(strip, "cell_0");
        QQuickItem* square = w.find(cell0, "square");
        // The 11 px square is centred in the 22 px height, at y 5.5, and centred across the cell.
        EXPECT_EQ(square->width(), 11);
        EXPECT_EQ(square->y(), 5.5);
        EXPECT_NEAR(square->x(), (c.cell_width - 11) / 2, 1e-4);
        EXPECT_EQ(square->property("color").value<QColor>().name(), "#3498db");
        QQuickItem* box = w.find(cell0, "cell_box");
        EXPECT_EQ(box->property("color").value<QColor>().name(), "#2a2f3a");

        QObject* model = w.read("lamps").value<QObject*>();
        // Turning the first lamp on recolours its box, and the pointer check below shows the cell
        // itself was kept.
        QMetaObject::invokeMethod(model, "setProperty", Q_ARG(int, 0), Q_ARG(QString, "active"),
                                  Q_ARG(QVariant, true));
        w.settle();
        EXPECT_EQ(w.find(strip, "cell_0"), cell0);  // same instance, only its colour moved
        EXPECT_EQ(box->property("color").value<QColor>().name(), "#e74c3c");
        EXPECT_NEAR(cell0->width(), c.cell_width, 1e-4);
        EXPECT_TRUE(accessible_items(strip).empty());
    }
}

TEST(LevelValueRow, CaptionLeftValueEndsAtTheRightEdge) {
    UiTestWindow w(qml_with_imports(R"qml(
LevelValueRow { width: 260; height: 20; caption: "Momentary"; value: "-23.0 LUFS" }
)qml"));
    QQuickItem* row = w.root();
    QQuickItem* caption = w.find(row, "caption");
    QQuickItem* value = w.find(row, "value");
    EXPECT_EQ(caption->x(), 0);
    // The caption takes its text width rounded up; the value begins 6 px after it and ends flush
    // at 260.
    EXPECT_EQ(caption->width(), std::ceil(caption->implicitWidth()));
    EXPECT_EQ(value->x(), caption->width() + 6);
    EXPECT_EQ(value->x() + value->width(), 260);
    EXPECT_EQ(caption->property("color").value<QColor>().name(), "#9aa2b0");
    EXPECT_EQ(value->property("color").value<QColor>().name(), "#eef1f5");
    // The minimum width is both rounded-up text widths plus the 6 px gap.
    EXPECT_EQ(row->property("minimum_width").toDouble(),
              std::ceil(caption->implicitWidth()) + std::ceil(value->implicitWidth()) + 6);
    const auto items = accessible_items(row);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].name, "Momentary");
    EXPECT_EQ(items[1].name, "-23.0 LUFS");
}

TEST(MeterBar, FillMarkerAndLabelsFollowTheLevels) {
    UiTestWindow w(qml_with_imports(R"qml(
Item {
    property real level: 0
    property real long_level: -1
    ListModel { id: labels; ListElement { label: "0"; pos: 1 } ListElement { label: "-40"; pos: 0 } }
    MeterBar { objectName: "bar"; width: 60; height: 300; caption: "LUFS-M"
               value: parent.level; long_value: parent.long_level; labels: labels }
}
)qml"));
    QQuickItem* bar = w.find("bar");
    ASSERT_NE(bar, nullptr);
    QQuickItem* caption = w.find(bar, "caption");
    const double ch = std::ceil(caption->implicitHeight());
    // The bar row takes the height left over after the caption and a 5 px gap.
    const double a = 300 - 5 - ch;
    EXPECT_EQ(w.find(bar, "bar_row")->height(), a);
    EXPECT_EQ(caption->y(), a + 5);
    QQuickItem* track = w.find(bar, "track");
    // The track starts at 25 and fills the remaining 35 px of the 60 px width.
    EXPECT_EQ(track->x(), 25);
    EXPECT_EQ(track->width(), 35);
    QQuickItem* fill = w.find(bar, "fill");
    QQuickItem* marker_switch = w.find(bar, "marker_switch");
    QQuickItem* marker = w.find(bar, "marker");

    struct Case {
        double level;
        double fill_height;
    };
    // The fill is inset 3 px inside the track, so its full height is a - 6 and its bottom stays at
    // a - 3; levels are clamped, so 1.2 fills the track fully and -1 shows nothing.
    for (const Case c : {Case{0, 0}, Case{0.5, (a - 6) * 0.5}, Case{1.2, a - 6}, Case{-1, 0}}) {
        w.write("level", c.level);
        EXPECT_NEAR(fill->height(), c.fill_height, 1e-3) << c.level;
        EXPECT_NEAR(fill->y(), (a - 3) - c.fill_height, 1e-3) << c.level;
        EXPECT_EQ(fill->x(), 3);
        EXPECT_EQ(fill->width(), 29);
    }
    EXPECT_TRUE(marker_switch->clip());  // long_value -1: no marker
    w.write("long_level", 0);
    EXPECT_FALSE(marker_switch->clip());
    // Both marker positions fit y = (a - 3) - level * (a - 6) - 1 with the level held at most 1: a
    // level of 0 gives a - 4 and a level of 3 gives 2.
    EXPECT_NEAR(marker->y(), a - 4, 1e-3);
    w.write("long_level", 3);
    EXPECT_NEAR(marker->y(), 2, 1e-3);

    QQuickItem* top = w.find(bar, "scale_label_0");
    QQuickItem* bottom = w.find(bar, "scale_label_1");
    const double h = top->height();
    // Scale labels are centred on the fill's ends, y 3 for pos 1 and a - 3 for pos 0, but are kept
    // within the bar row.
    EXPECT_NEAR(top->y(), std::max(0.0, 3 - h / 2), 1e-3);
    EXPECT_NEAR(bottom->y(), std::min(a - 3 - h / 2, a - h), 1e-3);
    EXPECT_EQ(top->width(), 22);
    const auto items = accessible_items(bar);
    ASSERT_EQ(items.size(), 3u);  // two scale labels and the caption
    EXPECT_EQ(items[2].name, "LUFS-M");
}

TEST(ConditionalTree, ToggledConditionGivesAFreshInstanceAndTakesNoSpaceWhileOff) {
    UiTestWindow w(qml_with_imports(R"qml(
ColumnBox {
    property bool shown: true
    width: 300; height: 200; alignment: Box.Start
    Loader {
        objectName: "loader"; active: parent.shown; visible: active
        Box.preferred_height: 48
        sourceComponent: NumberSetting { objectName: "number"; value: 3 }
    }
    Rectangle { objectName: "below"; Box.preferred_height: 20 }
}
)qml"));
    QQuickItem* first = w.find("number");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(w.find("below")->y(), 48);
    // Setting the first instance's value to 9 lets the later check show that reactivation does not
    // keep this instance.
    first->setProperty("value", 9);
    // With active false the item is gone, and visible false gives it no space in the column, so
    // the rectangle below moves up to 0.
    w.write("shown", false);
    EXPECT_TRUE(w.find_all(w.root(), "number").empty());
    EXPECT_EQ(w.find("below")->y(), 0);
    w.write("shown", true);
    QQuickItem* second = w.find("number");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->property("value").toDouble(), 3);  // starts from its defaults again
    EXPECT_EQ(w.find("below")->y(), 48);
}

// A component loaded by a Loader states its own size rules; the box reads
// them from the loaded item, follows their changes, and lets the Loader's own
// settings win.
TEST(ConditionalTree, TheBoxReadsTheSizeRulesOfTheLoadedItem) {
    UiTestWindow w(qml_with_imports(R"qml(
RowBox {
    id: row
    property bool wide: false
    property bool shown: true
    width: 600; height: 50; alignment: Box.Start; spacing: 10
    Loader {
        objectName: "rules"; active: parent.shown; visible: active
        sourceComponent: Rectangle {
            implicitWidth: 10
            Box.min_width: 40
            Box.preferred_width: row.wide ? 120 : 80
            Box.min_height: 30; Box.max_height: 30
        }
    }
    Loader {
        objectName: "overridden"
        Box.preferred_width: 60
        sourceComponent: Rectangle { Box.preferred_width: 90 }
    }
    Loader {
        objectName: "nested"
        sourceComponent: ColumnBox {
            Rectangle { Box.preferred_width: 33; Box.horizontal_stretch: 0 }
        }
    }
}
)qml"));
    QQuickItem* rules = w.find("rules");
    QQuickItem* overridden = w.find("overridden");
    QQuickItem* nested = w.find("nested");
    ASSERT_TRUE(rules && overridden && nested);
    // Start alignment keeps the preferred 80, which is above the minimum of 40; the height of 30
    // comes from the item's own minimum and maximum.
    EXPECT_EQ(rules->width(), 80);
    EXPECT_EQ(rules->height(), 30);  // its own maximum across the row
    // The Loader's own preferred width of 60 wins over the item's 90, and it starts at 80 + 10.
    EXPECT_EQ(overridden->x(), 90);
    EXPECT_EQ(overridden->width(), 60);
    // It starts after 90 + 60 + 10, and the nested column reports its child's preferred width of
    // 33.
    EXPECT_EQ(nested->x(), 160);
    EXPECT_EQ(nested->width(), 33);
    // Only the first item has a minimum width; the other two add 0, and the two gaps add 10 each.
    EXPECT_EQ(w.root()->property("minimum_width").toDouble(), 40 + 0 + 0 + 2 * 10);

    w.write("wide", true);
    EXPECT_EQ(rules->width(), 120);
    EXPECT_EQ(overridden->x(), 130);
    // Hiding the first item removes both its width and its gap.
    w.write("shown", false);
    EXPECT_EQ(overridden->x(), 0);
    w.write("shown", true);  // a fresh item, read again
    EXPECT_EQ(rules->width(), 120);
    EXPECT_EQ(overridden->x(), 130);
}

TEST(RoundedImage, DrawsStretchedInsideTheRoundedClip) {
    UiTestWindow w(qml_with_imports(R"qml(
Rectangle {
    color: "#102030"
    RoundedImage { objectName: "image"; x: 100; y: 50; width: 200; height: 100; radius: 16 }
}
)qml"));
    // A 50 x 25 picture stretched to 200 x 100 makes each source row 4 px tall.
    QImage picture(50, 25, QImage::Format_RGB32);
    picture.fill(QColor("#ff8000"));
    for (int x = 0; x < 50; ++x) picture.setPixel(x, 24, qRgb(0, 255, 0));  // last row green
    QQuickItem* item = w.find("image");
    item->setProperty("image", picture);
    QImage shot = w.grab();
    // First the item's centre at (200, 100), then the two outer corners of its rectangle, then a
    // point on the top edge 16 px in, past the radius.
    EXPECT_EQ(pixel_text(shot, 200, 100), "#ff8000");
    EXPECT_EQ(pixel_text(shot, 100, 50), "#102030");  // corner outside the rounding
    EXPECT_EQ(pixel_text(shot, 299, 149), "#102030");
    EXPECT_EQ(pixel_text(shot, 116, 52), "#ff8000");   // the straight edge is drawn
    EXPECT_EQ(pixel_text(shot, 200, 149), "#00ff00");  // stretched last row at the bottom

    // As a ring whose oldest row is 24, the green row comes first, at the top.
    item->setProperty("ring_start", 24);
    shot = w.grab();
    // Row 24 now fills the top, and the bottom shows the row before it.
    EXPECT_EQ(pixel_text(shot, 200, 52), "#00ff00");
    EXPECT_EQ(pixel_text(shot, 200, 147), "#ff8000");
    EXPECT_TRUE(accessible_items(item).empty());
}

namespace {

// Every pixel its own colour, with a checkerboard in blue: resampling shows.
QImage numbered_picture(int width, int height) {
    // The channels stay within 0..255 only for widths up to 85 and heights up to 51; the 64 x 32
    // pictures here fit, and every pixel differs from every other.
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(x * 3, y * 5, (x + y) % 2 * 255));
    }
    return image;
}

// What the window shows after the frame it drew for the latest change (the
// offscreen platform's backing store), not a fresh full drawing.
QImage shown_on_screen(UiTestWindow& w) {
    // The spy counts frameSwapped emissions from the moment it is created, and the grab waits
    // until at least one has arrived.
    QSignalSpy drawn(w.window(), &QQuickWindow::frameSwapped);
    EXPECT_TRUE(ui_wait_until([&] { return drawn.count() > 0; }, "a frame drawn with the change"));
    return w.window()->screen()->grabWindow(w.window()->winId()).toImage();
}

}  // namespace

TEST(RoundedImage, CopiesAPictureOfItsSizePixelForPixelWithItsBackdropAround) {
    UiTestWindow w(qml_with_imports(R"qml(
Rectangle {
    color: "#102030"
    Rectangle { x: 90; y: 40; width: 90; height: 60; color: "#ff00ff" }
    RoundedImage {
        objectName: "image"; x: 100; y: 50; width: 64; height: 32
        radius: 8; clip_inset: 1; backdrop: "#102030"
    }
}
)qml"));
    QQuickItem* item = w.find("image");
    ASSERT_NE(item, nullptr);
    // The picture is the same size as the item, so pixels map one to one.
    const QImage first = numbered_picture(64, 32);
    item->setProperty("image", first);
    item->setProperty("ring_start", 5);
    // Draws the first picture once, so that the second one arrives as a change.
    w.grab();
    // A second picture, drawn as a change, the way every new spectrogram is.
    QImage second = first.mirrored(true, false);
    item->setProperty("image", second);
    const QImage screen = shown_on_screen(w);
    EXPECT_TRUE(screen == w.grab());  // nothing left over from the first picture

    int wrong = 0;
    // Rows and columns within 9 px of each edge are skipped, which is the radius of 8 plus the
    // inset of 1; with ring_start 5, shown row y comes from source row (5 + y) % 32.
    for (int y = 9; y < 32 - 9; ++y) {
        for (int x = 9; x < 64 - 9; ++x) {
            if (screen.pixel(100 + x, 50 + y) != second.pixel(x, (5 + y) % 32)) ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0);
    // Outside the rounded corners the backdrop hides what lies beneath; the
    // inset margin and what lies beside the item are left as they are.
    EXPECT_EQ(pixel_text(screen, 101, 51), "#102030");
    EXPECT_EQ(pixel_text(screen, 162, 80), "#102030");
    EXPECT_EQ(pixel_text(screen, 100, 66), "#ff00ff");
    EXPECT_EQ(pixel_text(screen, 95, 45), "#ff00ff");
}
