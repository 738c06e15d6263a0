/*
 * Builds each settings-dialog control from a QML snippet in a UiTestWindow, drives it with
 * presses, releases, clicks and pointer moves on its named touch items, and checks fill colours,
 * geometry, written-back window properties and the accessible items its labels expose. The
 * snippets wire each control's edited or clicked signal into a window property and bind the
 * control to that property. The tests read the property to see the effect of a click and write it
 * to play an outside change. fill_of reads any item's color property in one comparable form.
 */
#include <gtest/gtest.h>

#include "ui_harness.h"

// The settings-dialog controls: colours by state, clicks, geometry, and the
// accessibility answers of their labels.
namespace {

// QColor::name() gives the lower-case #rrggbb form, which the expected strings use.
QString fill_of(QQuickItem* item) { return item->property("color").value<QColor>().name(); }

}  // namespace

TEST(TabButton, ColoursByStateAndClick) {
    UiTestWindow w(qml_with_imports(R"qml(
Item {
    property int clicks: 0
    property bool on: false
    TabButton { objectName: "tab"; x: 10; y: 20; width: 200; text: "Pegel"; active: parent.on
                onClicked: parent.clicks += 1 }
}
)qml"));
    QQuickItem* tab = w.find("tab");
    ASSERT_NE(tab, nullptr);
    // The height of 44 comes from the control itself, since the snippet sets none.
    EXPECT_EQ(tab->height(), 44);
    EXPECT_EQ(fill_of(tab), "#1a1d24");
    // The press changes only the colour; the click is counted on release, as the count of 1
    // afterwards shows.
    w.press(w.find(tab, "touch"));
    EXPECT_EQ(fill_of(tab), "#23262e");
    w.release(w.find(tab, "touch"));
    EXPECT_EQ(fill_of(tab), "#1a1d24");
    EXPECT_EQ(w.read("clicks").toInt(), 1);

    w.write("on", true);
    EXPECT_EQ(fill_of(tab), "#2b6cb0");
    w.press(w.find(tab, "touch"));
    EXPECT_EQ(fill_of(tab), "#2b6cb0");  // the active colour wins over pressed
    w.release(w.find(tab, "touch"));
    EXPECT_EQ(w.read("clicks").toInt(), 2);  // a click on the active tab still counts

    QQuickItem* label = w.find(tab, "label");
    // The label is centred in both directions, and its width is a whole number of pixels.
    EXPECT_DOUBLE_EQ(label->x(), (200 - label->width()) / 2);
    EXPECT_DOUBLE_EQ(label->y(), (44 - label->height()) / 2);
    EXPECT_EQ(label->width(), std::ceil(label->width()));
    const auto items = accessible_items(tab);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].role, QAccessible::StaticText);
    EXPECT_EQ(items[0].name, "Pegel");
}

TEST(DialogButton, PrimaryColoursAndMinimumWidthInARow) {
    UiTestWindow w(qml_with_imports(R"qml(
RowBox {
    width: 600; height: 48; spacing: 8; alignment: Box.Start
    DialogButton { objectName: "plain"; text: "OK" }
    DialogButton { objectName: "primary"; text: "Speichern"; primary: true }
    DialogButton { objectName: "empty" }
}
)qml"));
    QQuickItem* plain = w.find("plain");
    QQuickItem* primary = w.find("primary");
    ASSERT_TRUE(plain && primary);
    // The short text and no text at all both give 150, so this width is a floor; the row's height
    // of 48 is applied to the button.
    EXPECT_EQ(plain->width(), 150);
    EXPECT_EQ(w.find("empty")->width(), 150);
    EXPECT_EQ(primary->height(), 48);
    EXPECT_EQ(fill_of(plain), "#2f333c");
    EXPECT_EQ(fill_of(primary), "#2b6cb0");
    // Each kind of button has its own pressed colour, and release brings back the idle one.
    w.press(w.find(plain, "touch"));
    EXPECT_EQ(fill_of(plain), "#23262e");
    w.release(w.find(plain, "touch"));
    w.press(w.find(primary, "touch"));
    EXPECT_EQ(fill_of(primary), "#1f5a94");
    w.release(w.find(primary, "touch"));
    EXPECT_EQ(fill_of(primary), "#2b6cb0");
}

TEST(ToggleSwitch, ClickReportsAndOutsideChangesShow) {
    UiTestWindow w(qml_with_imports(R"qml(
Item {
    property bool setting: false
    ToggleSwitch { objectName: "switch"; is_on: parent.setting
                   onEdited: (on) => parent.setting = on }
}
)qml"));
    QQuickItem* sw = w.find("switch");
    QQuickItem* knob = w.find(sw, "knob");
    ASSERT_TRUE(sw && knob);
    EXPECT_EQ(fill_of(sw), "#0e0e14");
    // Off, the knob sits 4 px in; on, it sits at 48.
    EXPECT_EQ(knob->x(), 4);
    w.press(w.find(sw, "touch"));
    EXPECT_FALSE(w.read("setting").toBool());  // a press alone changes nothing
    w.release(w.find(sw, "touch"));
    EXPECT_TRUE(w.read("setting").toBool());
    EXPECT_EQ(fill_of(sw), "#2b6cb0");
    EXPECT_EQ(knob->x(), 48);
    // A click toggles back through the same edited path.
    w.click(w.find(sw, "touch"));
    EXPECT_FALSE(w.read("setting").toBool());
    EXPECT_EQ(knob->x(), 4);
    // The window property wins: set from outside, the switch follows.
    w.write("setting", true);
    // The clicks did not replace the is_on binding, or this outside write would not move the knob.
    EXPECT_EQ(knob->x(), 48);
    // The switch offers no accessible items.
    EXPECT_TRUE(accessible_items(sw).empty());
}

TEST(NumberSetting, StepsKeepTheBindingAndShowTheUnit) {
    UiTestWindow w(qml_with_imports(R"qml(
Item {
    property real lufs_window: 1
    NumberSetting { objectName: "number"; width: 300; height: 48
                    minimum: 1; maximum: 120; step: 5; unit: " s"
                    value: parent.lufs_window; onEdited: (v) => parent.lufs_window = v }
}
)qml"));
    QQuickItem* number = w.find("number");
    ASSERT_NE(number, nullptr);
    QQuickItem* plus = w.find(number, "plus_touch");
    QQuickItem* minus = w.find(number, "minus_touch");
    // Steps of 5 from 1: one click gives 6, and 30 more clicks would reach 156 but stop at the
    // maximum of 120.
    w.click(plus);
    EXPECT_EQ(w.read("lufs_window").toDouble(), 6);
    for (int i = 0; i < 30; ++i) w.click(plus);
    EXPECT_EQ(w.read("lufs_window").toDouble(), 120);
    EXPECT_EQ(w.find(number, "value_label")->property("text").toString(), "120 s");
    // From 120, one step down gives 115.
    w.click(minus);
    EXPECT_EQ(w.read("lufs_window").toDouble(), 115);
    w.write("lufs_window", 30000);  // outside the range, from the configuration
    EXPECT_EQ(w.find(number, "value_label")->property("text").toString(), "30000 s");
    // A value above the range is shown as it is, but a step down lands on the maximum, 120, not on
    // 29995.
    w.click(minus);
    EXPECT_EQ(w.read("lufs_window").toDouble(), 120);

    const auto items = accessible_items(number);
    // Three accessible items in order: the minus button's text, the value with its unit, and the
    // plus button's text.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].name, QString::fromUtf8("\u2212"));
    EXPECT_EQ(items[1].name, "120 s");
    EXPECT_EQ(items[2].name, "+");

    EXPECT_EQ(fill_of(w.find(number, "minus_box")), "#2f333c");
    // Pressing minus recolours only its own box; the value box keeps its colour.
    w.press(minus);
    EXPECT_EQ(fill_of(w.find(number, "minus_box")), "#1f5a94");
    EXPECT_EQ(fill_of(w.find(number, "value_box")), "#0e0e14");
    w.release(minus);
}

TEST(NumberSetting, GeometryAtTwoWidths) {
    // Two widths show which boxes keep a fixed width and which one takes the rest.
    for (int width : {300, 520}) {
        UiTestWindow w(qml_with_imports("NumberSetting { width: " + QByteArray::number(width) +
                                        "; height: 48; decimals: 1; value: 0.25; unit: \" dB\" }"));
        QQuickItem* n = w.root();
        ASSERT_NE(n, nullptr);
        // The buttons are 56 wide with an 8 px gap on each side of the value box, so the value box
        // is width - 2 * (56 + 8) = width - 128: 172 at 300 and 392 at 520.
        const struct {
            const char* name;
            double x, width;
        } boxes[] = {
            {"minus_box", 0, 56}, {"value_box", 64, width - 128.0}, {"plus_box", width - 56.0, 56}};
        for (const auto& b : boxes) {
            QQuickItem* item = w.find(n, b.name);
            EXPECT_EQ(item->x(), b.x) << b.name << " at " << width;
            EXPECT_EQ(item->width(), b.width) << b.name << " at " << width;
            EXPECT_EQ(item->height(), 48) << b.name;
        }
        QQuickItem* label = w.find(n, "value_label");
        // With decimals 1 the value 0.25 is shown as 0.3, followed by the unit.
        EXPECT_EQ(label->property("text").toString(), "0.3 dB");
        EXPECT_DOUBLE_EQ(label->x(), (width - 128 - label->width()) / 2);
        EXPECT_DOUBLE_EQ(label->y(), (48 - label->height()) / 2);
        // The whole control asks for the label's width plus the two buttons and gaps.
        EXPECT_EQ(n->property("minimum_width").toDouble(), label->width() + 128);
    }
}

// Steps stop at the ends of the list instead of wrapping, and an index outside the list shows the
// first entry's name.
TEST(DeviceSelector, StepsWithoutWrappingAndFallsBackToStandard) {
    UiTestWindow w(qml_with_imports(R"qml(
Item {
    property int index: 0
    property var names: ["(Standard)", "USB Audio", "HDMI"]
    DeviceSelector { objectName: "devices"; width: 400; height: 48; devices: parent.names
                     current_index: parent.index; onEdited: (i) => parent.index = i }
}
)qml"));
    QQuickItem* sel = w.find("devices");
    ASSERT_NE(sel, nullptr);
    QQuickItem* left = w.find(sel, "left_touch");
    QQuickItem* right = w.find(sel, "right_touch");
    auto name = [&] { return w.find(sel, "name_label")->property("text").toString(); };
    EXPECT_EQ(name(), "(Standard)");
    // At index 0 a left step is refused.
    w.click(left);
    EXPECT_EQ(w.read("index").toInt(), 0);
    w.click(right);
    EXPECT_EQ(name(), "USB Audio");
    // The second right step, from 1, reaches the last index, 2; the third right step is refused.
    w.click(right);
    w.click(right);
    EXPECT_EQ(w.read("index").toInt(), 2);
    // At 7 the first name is shown; a right step is refused because 7 is past the last index,
    // while a left step moves down to 6.
    w.write("index", 7);
    EXPECT_EQ(name(), "(Standard)");
    w.click(right);
    EXPECT_EQ(w.read("index").toInt(), 7);
    w.click(left);
    EXPECT_EQ(w.read("index").toInt(), 6);
    // At -2 a left step is refused and a right step moves up to -1, so each step is allowed only
    // toward the list's range.
    w.write("index", -2);
    EXPECT_EQ(name(), "(Standard)");
    w.click(left);
    EXPECT_EQ(w.read("index").toInt(), -2);
    w.click(right);
    EXPECT_EQ(w.read("index").toInt(), -1);

    // A long name is elided inside the box and does not widen the control.
    w.write("names", QStringList{QString(200, 'x')});
    w.write("index", 0);
    QQuickItem* label = w.find(sel, "name_label");
    // The label gets 400 - 128 - 12 = 260 and is truncated, while the control's minimum width
    // stays 128, counting only the side buttons and their gaps.
    EXPECT_EQ(label->width(), 400 - 128 - 12);
    EXPECT_EQ(sel->property("minimum_width").toDouble(), 128);
    EXPECT_TRUE(label->property("truncated").toBool());
    const auto items = accessible_items(sel);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].name, QString::fromUtf8("\u25c0"));
    EXPECT_EQ(items[2].name, QString::fromUtf8("\u25b6"));
}

TEST(OptionSelector, HighlightsTheChosenEntryOnly) {
    UiTestWindow w(qml_with_imports(R"qml(
Item {
    property string choice: "Mel"
    property var entries: ["Linear", "Log", "Mel"]
    OptionSelector { objectName: "selector"; width: 450; height: 48; options: parent.entries
                     value: parent.choice; onEdited: (v) => parent.choice = v }
}
)qml"));
    QQuickItem* sel = w.find("selector");
    ASSERT_NE(sel, nullptr);
    auto fills = [&] {
        QStringList out;
        // Reads the three option fills, in order, as one string.
        for (int i = 0; i < 3; ++i) out << fill_of(w.find(sel, QString("option_%1").arg(i)));
        return out.join(' ');
    };
    // Only the option equal to the value is highlighted, so the initial Mel lights the third.
    EXPECT_EQ(fills(), "#0e0e14 #0e0e14 #2b6cb0");
    w.click(w.find(w.find(sel, "option_0"), "touch"));
    EXPECT_EQ(w.read("choice").toString(), "Linear");
    EXPECT_EQ(fills(), "#2b6cb0 #0e0e14 #0e0e14");
    w.write("choice", "Cubic");  // offered by no button: none is highlighted
    EXPECT_EQ(fills(), "#0e0e14 #0e0e14 #0e0e14");

    // Buttons share the row: gaps of 6, labels inset by 6 on each side.
    QQuickItem* b0 = w.find(sel, "option_0");
    QQuickItem* b1 = w.find(sel, "option_1");
    EXPECT_EQ(b0->x(), 0);
    EXPECT_NEAR(b1->x(), b0->width() + 6, 1e-3);
    EXPECT_EQ(b0->height(), 48);
    QQuickItem* label = w.find(b0, "label");
    EXPECT_EQ(label->x(), 6);
    EXPECT_EQ(label->width(), b0->width() - 12);
    const auto items = accessible_items(sel);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1].name, "Log");

    // With no entries no option items exist, and the selector asks for no width at all.
    w.write("entries", QStringList{});
    EXPECT_TRUE(w.find_all(sel, "option_0").empty());
    EXPECT_EQ(sel->implicitWidth(), 0);
    EXPECT_EQ(sel->property("maximum_width").toDouble(), 0);
}

TEST(OptionSelector, ReportsItsLabelHeightAsVerticalMinimumAndPreferred) {
    UiTestWindow w(qml_with_imports(R"qml(
ColumnBox {
    property var entries: ["log", "linear"]
    width: 300; height: 10
    OptionSelector { objectName: "selector"; options: parent.entries }
}
)qml"));
    QQuickItem* sel = w.find("selector");
    ASSERT_NE(sel, nullptr);
    // The label height is rounded up before it becomes the selector's minimum and implicit height.
    const double label_height = std::ceil(w.find(sel, "label")->implicitHeight());
    ASSERT_GT(label_height, 10);
    EXPECT_EQ(sel->property("minimum_height").toDouble(), label_height);
    EXPECT_EQ(sel->implicitHeight(), label_height);
    // A column with less room does not squeeze it below its labels.
    EXPECT_EQ(w.root()->property("minimum_height").toDouble(), label_height);
    EXPECT_EQ(sel->height(), label_height);

    w.write("entries", QStringList{});
    // Without options the minimum height drops to 0.
    EXPECT_EQ(sel->property("minimum_height").toDouble(), 0);
}

TEST(TouchAreas, LookPressedOnlyWhileThePressIsInside) {
    struct Case {
        const char* control;
        const char* touch;
        const char* box;  // the item whose colour shows the press
        const char* idle;
        const char* pressed;
    };
    const Case cases[] = {
        {R"(TabButton { width: 200; text: "Pegel" })", "touch", "control", "#1a1d24", "#23262e"},
        {R"(DialogButton { text: "OK" })", "touch", "control", "#2f333c", "#23262e"},
        {R"(DialogButton { text: "OK"; primary: true })", "touch", "control", "#2b6cb0", "#1f5a94"},
        {R"(NumberSetting { width: 300; height: 48 })", "minus_touch", "minus_box", "#2f333c",
         "#1f5a94"},
        {R"(DeviceSelector { width: 300; height: 48; devices: ["a", "b"] })", "right_touch",
         "right_box", "#2f333c", "#1f5a94"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        // QByteArray::replace changes every brace, so each snippet must hold exactly one; the
        // inserted text names the control and places it at 100,100.
        UiTestWindow w(qml_with_imports("Item {\n" +
                                        QByteArray(c.control).replace("{",
                                                                      "{ objectName: \"control\"; "
                                                                      "x: 100; y: 100; ") +
                                        "\n}"));
        QQuickItem* control = w.find("control");
        ASSERT_NE(control, nullptr);
        QQuickItem* touch = w.find(control, c.touch);
        // The box is either the control itself or one of its named children.
        QQuickItem* box = c.box == std::string("control") ? control : w.find(control, c.box);
        // The inside point is the touch area's centre; the outside point lies 40 px up and left of
        // its origin, and the control's offset of 100,100 leaves room for that point.
        const QPointF inside(touch->width() / 2, touch->height() / 2);
        const QPointF outside(-40, -40);
        EXPECT_EQ(fill_of(box), c.idle);
        w.press(touch);
        EXPECT_EQ(fill_of(box), c.pressed);
        w.move_to(touch, outside);  // the finger slid off
        EXPECT_EQ(fill_of(box), c.idle);
        w.move_to(touch, inside);  // and back on
        EXPECT_EQ(fill_of(box), c.pressed);
        w.move_to(touch, outside);
        // Releasing outside must leave the idle colour, so a press that slid off is not left drawn
        // as pressed.
        w.release_at(touch, outside);
        EXPECT_EQ(fill_of(box), c.idle);
    }
}
