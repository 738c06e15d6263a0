/*
 * Drives the ALSA settings tab inside the host document from tab_host, where each callback only
 * records its name and arguments in `calls`, so every test can check both the drawn items and the
 * recorded calls. Helpers look items up by objectName below a parent and read their text or fill
 * colour. Buttons are clicked through their inner child named "touch". The tests cover the empty
 * state, the card-row geometry, arrow navigation with its end checks, the per-button pressed
 * colour, and capture-control rows that follow their list model.
 */
#include <gtest/gtest.h>

#include "tab_host.h"

// The ALSA tab over a window stand-in that records its callbacks: the card
// row, the notice, and the capture-control rows.
namespace {

// Text of the named item below `under`, returned as a QString so it compares directly with the
// expected German labels.
QString text_of(UiTestWindow& w, QQuickItem* under, const char* name) {
    return w.find(under, name)->property("text").toString();
}

// QColor::name() gives the lower-case #rrggbb form, so colours are compared as plain strings
// whatever form QML stored them in.
QString fill_of(QQuickItem* item) { return item->property("color").value<QColor>().name(); }

// The click goes to the child named "touch" inside the arrow, not to the arrow item itself.
void click_arrow(UiTestWindow& w, const char* arrow) {
    w.click(w.find(w.find(w.find("tab"), arrow), "touch"));
}

// Each card name carries its index, e.g. i = 2 gives "Card 2 (hw:2)", so the shown name tells
// which index the tab displays.
void add_cards(UiTestWindow& w, int count) {
    for (int i = 0; i < count; ++i)
        host_append(w, "alsa_cards", QString(R"js({"value": "Card %1 (hw:%1)"})js").arg(i));
}

}  // namespace

// With an empty card list the arrows must neither change alsa_card_index nor call
// alsa_card_chosen. The notice sits one 48-high card row plus an 8 gap below the tab's top, hence
// 56.
TEST(AlsaTab, NoCardShowsPlaceholderAndNoticeAndArrowsDoNothing) {
    UiTestWindow w(tab_host_document("AlsaTab"));
    QQuickItem* tab = w.find("tab");
    EXPECT_EQ(text_of(w, tab, "card_name"), "(keine Karte)");
    EXPECT_EQ(text_of(w, tab, "no_controls_notice"),
              "Keine Aufnahme-Regler (Karte ohne Capture oder kein Zugriff).");
    QQuickItem* notice = w.find(tab, "no_controls_notice");
    EXPECT_EQ(w.rect_in_window(notice).y() - w.rect_in_window(tab).y(), 56);
    click_arrow(w, "previous_card");
    click_arrow(w, "next_card");
    EXPECT_EQ(w.read("alsa_card_index").toInt(), 0);
    // Not even alsa_card_chosen is recorded when there is nothing to choose.
    EXPECT_TRUE(host_calls(w).isEmpty());

    // An index of -1 must survive a next-arrow click: with zero cards there is no index 0 to move
    // to, so the value stays as written.
    w.write("alsa_card_index", -1);
    click_arrow(w, "next_card");
    EXPECT_EQ(w.read("alsa_card_index").toInt(), -1);
    EXPECT_EQ(text_of(w, tab, "card_name"), "(keine Karte)");

    // Refresh works without cards and is the only call recorded in this whole test.
    w.click(w.find(w.find(tab, "refresh_button"), "touch"));
    EXPECT_EQ(host_calls(w), QStringList({"alsa_refresh"}));
}

// The row fills the tab width of 1024 − 32 = 992. The name box takes what is left: 992 − 70 − 46 −
// 46 − 150 − 4 × 8 = 648.
TEST(AlsaTab, CardRowGeometry) {
    UiTestWindow w(tab_host_document("AlsaTab"));
    QQuickItem* tab = w.find("tab");
    struct Case {
        const char* name;
        double x;
        double width;
    };
    // 992 = 70 + 46 + name + 46 + 150 + 4 × 8
    const Case cases[] = {{"card_label", 0, 70},
                          {"previous_card", 78, 46},
                          {"card_name_box", 132, 648},
                          {"next_card", 788, 46},
                          {"refresh_button", 842, 150}};
    // Each item starts where the previous one ended plus the 8 gap, e.g. next_card at 132 + 648 +
    // 8 = 788. Streaming c.name makes a failure name the item.
    for (const Case& c : cases) {
        QQuickItem* item = w.find(tab, c.name);
        EXPECT_EQ(item->x(), c.x) << c.name;
        EXPECT_EQ(item->width(), c.width) << c.name;
        EXPECT_EQ(item->height(), 48) << c.name;
    }
}

// Arrows stop at both ends, and every real move calls alsa_card_chosen once. The host records the
// index property rather than an argument, so each entry shows the index after the move.
TEST(AlsaTab, ArrowsMoveWithinTheCardListAndAnnounceTheChoice) {
    UiTestWindow w(tab_host_document("AlsaTab"));
    QQuickItem* tab = w.find("tab");
    add_cards(w, 3);
    EXPECT_EQ(text_of(w, tab, "card_name"), "Card 0 (hw:0)");

    click_arrow(w, "previous_card");  // at the first card: nothing
    click_arrow(w, "next_card");
    click_arrow(w, "next_card");
    click_arrow(w, "next_card");  // at the last card: nothing
    EXPECT_EQ(w.read("alsa_card_index").toInt(), 2);
    EXPECT_EQ(text_of(w, tab, "card_name"), "Card 2 (hw:2)");
    click_arrow(w, "previous_card");
    // Of the five clicks only three moved, 0→1, 1→2 and 2→1, and only those are recorded.
    EXPECT_EQ(host_calls(w),
              QStringList({"alsa_card_chosen 1", "alsa_card_chosen 2", "alsa_card_chosen 1"}));
    EXPECT_EQ(text_of(w, tab, "card_name"), "Card 1 (hw:1)");

    // A refreshed list shows at once, also for the same position.
    host_eval(w, R"js(host.alsa_cards.set(1, {"value": "USB Audio (hw:5)"}))js");
    // Replacing the model row at the shown index changes the displayed name at once, without an
    // arrow click.
    EXPECT_EQ(text_of(w, tab, "card_name"), "USB Audio (hw:5)");
    host_eval(w, "host.alsa_cards.clear()");
    // Clearing the model brings back the placeholder.
    EXPECT_EQ(text_of(w, tab, "card_name"), "(keine Karte)");
}

// Pressing one arrow colours only that arrow, and releasing restores the idle fill, so pressed
// state belongs to each button.
TEST(AlsaTab, ArrowButtonShowsItsOwnPressedColour) {
    UiTestWindow w(tab_host_document("AlsaTab"));
    QQuickItem* tab = w.find("tab");
    QQuickItem* previous = w.find(tab, "previous_card");
    QQuickItem* next = w.find(tab, "next_card");
    w.press(w.find(previous, "touch"));
    EXPECT_EQ(fill_of(previous), "#1f5a94");
    EXPECT_EQ(fill_of(next), "#2f333c");
    w.release(w.find(previous, "touch"));
    EXPECT_EQ(fill_of(previous), "#2f333c");
}

// The rows are a muted element with a switch, one row lacking element_index and label, and a
// second element of the same name. The steps go out unclamped (0 − 5 = −5, 98 + 5 = 103); the
// window-level test shows the program's handler clamping to 0..100.
TEST(AlsaTab, ControlRowsSendUnclampedStepsAndToggleMuteForTheirOwnElement) {
    UiTestWindow w(tab_host_document("AlsaTab"));
    QQuickItem* tab = w.find("tab");
    host_append(w, "capture_controls",
                R"js({"name": "Capture", "volume": 0, "has_switch": true, "mute": true,
                      "element_index": 0, "label": "Capture"})js");
    // A row without index and label is element 0 and shows its name.
    host_append(w, "capture_controls",
                R"js({"name": "Mic Boost", "volume": 98, "has_switch": false, "mute": false})js");
    host_append(w, "capture_controls",
                R"js({"name": "Capture", "volume": 100, "has_switch": true, "mute": false,
                      "element_index": 1, "label": "Capture 2"})js");
    EXPECT_TRUE(w.find_all(tab, "no_controls_notice").empty());
    const auto rows = w.find_all(tab, "capture_control_row");
    ASSERT_EQ(rows.size(), 3u);
    // Tab height is the 48 card row plus 66 per row (a 58 row plus an 8 gap), so the rows start at
    // 56 and step by 66: 56, 122, 188.
    EXPECT_EQ(tab->height(), 48 + 3 * 66);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[i]->y(), 56 + 66 * i);
        EXPECT_EQ(rows[i]->height(), 58);
        EXPECT_EQ(fill_of(rows[i]), "#15151c");
    }
    EXPECT_EQ(text_of(w, rows[0], "volume_text"), "0%");
    EXPECT_EQ(text_of(w, rows[1], "volume_text"), "98%");
    EXPECT_EQ(text_of(w, rows[0], "name"), "Capture");
    EXPECT_EQ(text_of(w, rows[1], "name"), "Mic Boost");
    EXPECT_EQ(text_of(w, rows[2], "name"), "Capture 2");

    // The mute toggle exists only with a capture switch, at the right end.
    EXPECT_TRUE(w.find_all(rows[1], "mute_toggle").empty());
    QQuickItem* muted = w.find(rows[0], "mute_toggle");
    QQuickItem* open = w.find(rows[2], "mute_toggle");
    EXPECT_EQ(text_of(w, muted, "label"), "stumm");
    EXPECT_EQ(fill_of(muted), "#7c2d12");
    EXPECT_EQ(text_of(w, open, "label"), "an");
    EXPECT_EQ(fill_of(open), "#2f333c");
    // The toggle ends 8 in from the row's right edge. Its 92 width plus one 8 gap gives the 100
    // that the spacer gains in rows without it.
    EXPECT_EQ(w.rect_in_window(muted).right(), w.rect_in_window(rows[0]).right() - 8);
    EXPECT_EQ(muted->width(), 92);
    // Without the toggle the spacer takes its 92 and one gap.
    EXPECT_EQ(w.find(rows[1], "spacer")->width(), w.find(rows[0], "spacer")->width() + 100);

    // Each toggle sends the inverse of its row's mute: the muted row sends false and the open row
    // sends true.
    w.click(w.find(w.find(rows[0], "volume_down"), "touch"));
    w.click(w.find(w.find(rows[1], "volume_up"), "touch"));
    w.click(w.find(w.find(rows[2], "volume_up"), "touch"));
    w.click(w.find(muted, "touch"));
    w.click(w.find(open, "touch"));
    EXPECT_EQ(
        host_calls(w),
        QStringList({"capture_volume_edited Capture 0 -5", "capture_volume_edited Mic Boost 0 103",
                     "capture_volume_edited Capture 1 105", "capture_mute_toggled Capture 0 false",
                     "capture_mute_toggled Capture 1 true"}));

    // The rows follow the model: a switch that goes away takes the toggle along.
    host_eval(w, R"js(host.capture_controls.setProperty(2, "has_switch", false))js");
    // rows[2] is the same item as before setProperty, so the row is updated in place and loses its
    // toggle.
    EXPECT_TRUE(w.find_all(rows[2], "mute_toggle").empty());
    host_eval(w, "host.capture_controls.clear()");
    EXPECT_TRUE(w.find_all(tab, "capture_control_row").empty());
    // With no rows left the notice returns.
    EXPECT_FALSE(w.find_all(tab, "no_controls_notice").empty());
}
