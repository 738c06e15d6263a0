#include <gtest/gtest.h>

#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "animation_clock.h"
#include "dialog_fixture.h"

// Touches on a scrolling tab body, with real pointer events at 800 x 480, where
// the Pegel and Eingänge tabs are taller than their room.
namespace {

constexpr QSize kSmallWindow(800, 480);

Config sixteen_tiles() {
    Config config = DialogFixture::default_test_config();
    config.input_leds.clear();
    for (uint64_t i = 0; i < 16; ++i)
        config.input_leds.push_back({i, "#3882f6", "binary_sensor.in_" + std::to_string(i)});
    return config;
}

QPoint centre_of(QQuickItem* item) {
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// A short quick swipe over the middle of the body, upwards (`up` +1, the
// content follows the finger towards its end) or downwards (-1): the body goes
// on moving for about a third of a second after the finger left.
void flick(QQuickWindow* window, QQuickItem* body, int up) {
    const QPointF start = body->mapToScene(QPointF(body->width() / 2, body->height() / 2));
    QTest::mousePress(window, Qt::LeftButton, {}, start.toPoint());
    for (int step = 1; step <= 6; ++step)
        QTest::mouseMove(window, (start - QPointF(0, 5 * step * up)).toPoint(), 10);
    QTest::mouseRelease(window, Qt::LeftButton, {}, (start - QPointF(0, 30 * up)).toPoint(), 10);
}

bool moving(QQuickItem* body) { return body->property("moving").toBool(); }

// A tab whose body scrolls at 800 x 480, one control in it and what a tap on
// that control changes.
struct Target {
    const char* name;
    int tab;
    std::function<QQuickItem*(DialogFixture&)> touch;
    std::function<std::string(DialogFixture&)> value;
    // The end of the body's scroll range at which the control's row is wholly
    // in view: +1 the far end, -1 the start.
    int in_view_end;
};

const Target kTargets[] = {
    {"LUFS-Übergang +", 2,
     [](DialogFixture& f) {
         return find_item(tab_rows(f.find("pegel_tab"))[5].control, "plus_touch");
     },
     [](DialogFixture& f) { return std::to_string(f.app().lufs_transition_value()); }, 1},
    {"a colour swatch of the third tile", 4,
     [](DialogFixture& f) {
         QQuickItem* row = f.ui().find_all(f.find("eingaenge_tab"), "tile_row")[2];
         return find_item(f.ui().find_all(row, "swatch")[3], "touch");
     },
     [](DialogFixture& f) {
         return f.app().tiles()->field(2, "color").value<QColor>().name().toStdString();
     },
     -1},
};

}  // namespace

TEST(DialogTouch, APressOnAMovingBodyOnlyStopsIt) {
    for (const Target& target : kTargets) {
        SCOPED_TRACE(target.name);
        AnimationClock clock;
        DialogFixture f(sixteen_tiles(), {"Mic A", "Mic B"}, {}, kSmallWindow);
        f.app().set_settings_tab(target.tab);
        f.open();
        QQuickWindow* window = f.ui().window();
        QQuickItem* body = f.find("body");
        ASSERT_TRUE(body->property("interactive").toBool());
        const std::string before = target.value(f);

        flick(window, body, 1);
        clock.advance_by(100);
        ASSERT_TRUE(moving(body)) << "the flick ran out within 100 ms";
        QTest::mousePress(window, Qt::LeftButton, {}, centre_of(target.touch(f)));
        const double stopped_at = body->property("contentY").toDouble();
        clock.advance_by(50);
        QTest::mouseRelease(window, Qt::LeftButton, {}, centre_of(target.touch(f)));
        f.ui().settle();
        EXPECT_FALSE(moving(body));
        EXPECT_NEAR(body->property("contentY").toDouble(), stopped_at, 1.0);
        EXPECT_EQ(target.value(f), before);

        // Once the body has come to rest, the same control works again.
        QQuickItem* guard = f.find("motion_guard");
        ASSERT_TRUE(clock.advance_until([&] { return !guard->property("enabled").toBool(); },
                                        "the body to come to rest after the press"));
        QTest::mouseClick(window, Qt::LeftButton, {}, centre_of(target.touch(f)));
        f.ui().settle();
        EXPECT_NE(target.value(f), before);
    }
}

TEST(DialogTouch, APressJustAfterTheBodyStoppedOnlyEndsItsMovement) {
    for (const Target& target : kTargets) {
        SCOPED_TRACE(target.name);
        AnimationClock clock;
        DialogFixture f(sixteen_tiles(), {"Mic A", "Mic B"}, {}, kSmallWindow);
        f.app().set_settings_tab(target.tab);
        f.open();
        QQuickWindow* window = f.ui().window();
        QQuickItem* body = f.find("body");
        const std::string before = target.value(f);

        // The body runs into its end and stops by itself; a tap that lands in
        // that moment was aimed at where things were a moment ago. It lands in
        // the frame in which the body stopped, before any event or timer runs.
        // The flick starts far enough from the end for the finger not to reach it.
        const double far_end = body->property("contentHeight").toDouble() - body->height();
        body->setProperty("contentY", target.in_view_end > 0 ? far_end - 60 : 60);
        flick(window, body, target.in_view_end);
        ASSERT_TRUE(moving(body)) << "the finger moved the body to its end";
        ASSERT_TRUE(clock.advance_until([&] { return !moving(body); },
                                        "the body to run into its end and stop"));
        ASSERT_NEAR(body->property("contentY").toDouble(), target.in_view_end > 0 ? far_end : 0,
                    1.0)
            << "the body stopped short of its end";
        QTest::mouseClick(window, Qt::LeftButton, {}, centre_of(target.touch(f)));
        f.ui().settle();
        EXPECT_EQ(target.value(f), before);
    }
}

TEST(DialogTouch, ASlowDragFromAControlScrollsWithoutPressingIt) {
    for (const Target& target : kTargets) {
        SCOPED_TRACE(target.name);
        DialogFixture f(sixteen_tiles(), {"Mic A", "Mic B"}, {}, kSmallWindow);
        f.app().set_settings_tab(target.tab);
        f.open();
        QQuickWindow* window = f.ui().window();
        QQuickItem* body = f.find("body");
        const std::string before = target.value(f);
        const double far_end = body->property("contentHeight").toDouble() - body->height();
        const double start_y = target.in_view_end > 0 ? far_end - 50 : 0;
        body->setProperty("contentY", start_y);
        f.ui().settle();

        const QPoint start = centre_of(target.touch(f));
        QTest::mousePress(window, Qt::LeftButton, {}, start);
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(window, start - QPoint(0, 5 * step), 60);
        QTest::mouseRelease(window, Qt::LeftButton, {}, start - QPoint(0, 50), 60);
        f.ui().settle();
        EXPECT_GT(body->property("contentY").toDouble(), start_y + 25);
        EXPECT_EQ(target.value(f), before);
    }
}

TEST(DialogTouch, ARowThatTakesNoTouchLooksIt) {
    DialogFixture f(sixteen_tiles(), {"Mic A", "Mic B"}, {}, kSmallWindow);
    f.app().set_settings_tab(4);
    f.open();
    QQuickItem* body = f.find("body");
    body->setProperty("contentY", 20);
    f.ui().settle();
    const QRectF room = f.ui().rect_in_window(body);
    const auto rows = f.ui().find_all(f.find("eingaenge_tab"), "tile_row");
    ASSERT_EQ(rows.size(), 16u);
    // Rows 1 and 2 lie wholly in the room; row 3 is cut at its foot, but its
    // arrows are in view.
    QQuickItem* cut = rows[3];
    ASSERT_LT(f.ui().rect_in_window(cut).top(), room.bottom());
    ASSERT_GT(f.ui().rect_in_window(cut).bottom(), room.bottom());
    QQuickItem* arrow = f.ui().find(cut, "move_down");
    ASSERT_LT(f.ui().rect_in_window(arrow).bottom(), room.bottom());
    EXPECT_FALSE(cut->isEnabled());

    const QImage shot = f.ui().grab();
    const QPoint whole_arrow = centre_of(f.ui().find(rows[1], "move_down")) - QPoint(0, 8);
    const QPoint cut_arrow = centre_of(arrow) - QPoint(0, 8);
    EXPECT_EQ(pixel_text(shot, whole_arrow.x(), whole_arrow.y()), "#2f333c");
    EXPECT_NE(pixel_text(shot, cut_arrow.x(), cut_arrow.y()), "#2f333c");

    // A tap on it changes nothing.
    f.ui().click(arrow);
    EXPECT_EQ(f.app().tiles()->field(3, "number").toInt(), 3);
}
