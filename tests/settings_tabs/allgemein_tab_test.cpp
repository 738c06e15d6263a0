/*
 * Loads the AllgemeinTab component into a host window and checks its row layout, the frame-rate
 * stepper's clamping, that switches and power buttons only write window properties, the accessible
 * items of an empty version, and how the update section appears, lays out and reports clicks. Each
 * test builds its own UiTestWindow, sets window properties with write, reads them with read, and
 * inspects the outward calls the tab made through host_calls.
 */
#include <gtest/gtest.h>

#include "tab_host.h"

// The Allgemein tab: five rows bound to the window, the power buttons that only
// name an action, and the update section that exists only while enabled.
namespace {

// Searches for the name inside the tab item only.
QQuickItem* row_named(UiTestWindow& w, const char* name) { return w.find(w.find("tab"), name); }

// Returns the displayed text of the frame-rate row's value label.
QString shown_value(UiTestWindow& w) {
    return w.find(row_named(w, "frame_rate_row"), "value_label")->property("text").toString();
}

}  // namespace

TEST(AllgemeinTab, FiveRowsStackedAt56WithControlsAtX160) {
    UiTestWindow w(tab_host_document("AllgemeinTab"));
    QQuickItem* tab = w.find("tab");
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->height(), 272);  // 5 × 48 + 4 × 8

    struct Case {
        const char* row;
        const char* label;
        double y;
    };
    const Case cases[] = {{"frame_rate_row", "Framerate", 0},
                          {"show_fft_row", "Live-FFT zeigen", 56},
                          {"show_meters_row", "Pegel-Panel zeigen", 112},
                          {"version_row", "Version", 168},
                          {"system_row", "System", 224}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        QQuickItem* row = row_named(w, c.row);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->y(), c.y);
        // Rows span the 1024-wide host minus 16 on each side.
        EXPECT_EQ(row->width(), 1024 - 32);
        EXPECT_EQ(row->height(), 48);
        QQuickItem* label = w.find(row, "label");
        EXPECT_EQ(label->property("text").toString(), c.label);
        EXPECT_EQ(label->width(), 150);
        // The control is the row's second child and fills the rest of the row.
        QQuickItem* control = row->childItems().at(1);
        EXPECT_EQ(control->x(), 160);
        EXPECT_EQ(control->width(), 1024 - 32 - 160);
    }

    EXPECT_EQ(w.find(row_named(w, "version_row"), "version_value")->property("text").toString(),
              "0.4.2");
    // Three equally wide buttons at 0, 280 and 560 of the 832 px area.
    const char* buttons[] = {"app_restart_button", "reboot_button", "poweroff_button"};
    for (int i = 0; i < 3; ++i) {
        QQuickItem* button = w.find(tab, buttons[i]);
        // Three 272-wide buttons with 8 between them fill 3·272 + 2·8 = 832, the control width.
        EXPECT_EQ(button->x(), 280 * i);
        EXPECT_EQ(button->width(), 272);
    }
    // The switch track sits flush with the top of its row.
    QQuickItem* track = w.find(row_named(w, "show_fft_row"), "switch");
    EXPECT_EQ(w.rect_in_window(track).y(), w.rect_in_window(row_named(w, "show_fft_row")).y());
    EXPECT_EQ(track->width(), 84);
}

TEST(AllgemeinTab, FrameRateStepsByFiveWithinItsLimits) {
    UiTestWindow w(tab_host_document("AllgemeinTab"));
    struct Case {
        double start;
        const char* shown;
        double after_minus;
        double after_plus;
    };
    // Off-grid values arrive from the configuration (1 to 60 is allowed there).
    const Case cases[] = {{25, "25 fps", 20, 30},
                          {5, "5 fps", 5, 10},
                          {60, "60 fps", 55, 60},
                          {32, "32 fps", 27, 37},
                          {3, "3 fps", 5, 8}};
    QQuickItem* row = row_named(w, "frame_rate_row");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        w.write("frame_rate_value", c.start);
        EXPECT_EQ(shown_value(w), c.shown);
        w.click(w.find(row, "minus_touch"));
        EXPECT_DOUBLE_EQ(w.read("frame_rate_value").toDouble(), c.after_minus);
        // The start value is rewritten so the plus press begins from the same value as the minus
        // press.
        w.write("frame_rate_value", c.start);
        w.click(w.find(row, "plus_touch"));
        EXPECT_DOUBLE_EQ(w.read("frame_rate_value").toDouble(), c.after_plus);
    }
}

TEST(AllgemeinTab, SwitchesAndPowerButtonsWriteOnlyWindowProperties) {
    UiTestWindow w(tab_host_document("AllgemeinTab"));
    QQuickItem* fft = w.find(row_named(w, "show_fft_row"), "switch");
    QQuickItem* meters = w.find(row_named(w, "show_meters_row"), "switch");
    // The host document starts with the FFT switch on and the meters switch off.
    EXPECT_TRUE(fft->property("is_on").toBool());
    EXPECT_FALSE(meters->property("is_on").toBool());

    w.click(w.find(fft, "touch"));
    EXPECT_FALSE(w.read("show_fft_setting").toBool());
    w.click(w.find(meters, "touch"));
    EXPECT_TRUE(w.read("show_meters_setting").toBool());
    // An outside change shows on the switch.
    w.write("show_fft_setting", true);
    EXPECT_TRUE(fft->property("is_on").toBool());

    struct Case {
        const char* button;
        int action;
    };
    // Each power button stores its action number in pending_power_action; the check after the loop
    // shows none of them calls the host.
    const Case cases[] = {{"poweroff_button", 3}, {"app_restart_button", 1}, {"reboot_button", 2}};
    for (const Case& c : cases) {
        w.click(w.find(w.find("tab"), c.button));
        EXPECT_EQ(w.read("pending_power_action").toInt(), c.action) << c.button;
    }
    EXPECT_TRUE(host_calls(w).isEmpty());
}

TEST(AllgemeinTab, EmptyVersionLeavesTheLabelOnly) {
    UiTestWindow w(tab_host_document("AllgemeinTab"));
    w.write("version_text", QString());
    QQuickItem* row = row_named(w, "version_row");
    const auto items = accessible_items(row);
    // With an empty version, the row exposes just the label and one nameless item.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].name, "Version");
    EXPECT_EQ(items[1].name, "");
}

TEST(AllgemeinTab, NoUpdateItemWhileUpdatesAreDisabled) {
    UiTestWindow w(tab_host_document("AllgemeinTab"));
    QQuickItem* tab = w.find("tab");
    // Status, availability and busy flags alone do not create the section while update_enabled is
    // still off.
    w.write("update_status", "Neue Version 9.9 gefunden");
    w.write("update_available", true);
    w.write("update_busy", true);
    w.settle();
    for (const char* name :
         {"update_section", "update_search_button", "update_apply_button", "update_status_text"}) {
        EXPECT_TRUE(w.find_all(tab, name).empty()) << name;
    }
    EXPECT_EQ(tab->height(), 272);
    for (const AccessibleItem& item : accessible_items(tab)) {
        EXPECT_FALSE(item.name.contains("Update") || item.name.contains("Suchen") ||
                     item.name.contains("Aktualisieren") || item.name.contains("9.9"))
            << item.name.toStdString();
    }
}

TEST(AllgemeinTab, UpdateSectionFollowsItsFlagsAndOnlyReportsClicks) {
    UiTestWindow w(tab_host_document("AllgemeinTab"));
    QQuickItem* tab = w.find("tab");
    w.write("update_enabled", true);
    w.settle();
    QQuickItem* section = w.find(tab, "update_section");
    ASSERT_NE(section, nullptr);
    // The section starts 8 below the 272 px of rows and is 48 high, so the tab grows to 328.
    EXPECT_EQ(w.rect_in_window(section).y() - w.rect_in_window(tab).y(), 280);
    EXPECT_EQ(tab->height(), 328);
    QQuickItem* search = w.find(section, "update_search_button");
    EXPECT_EQ(search->x(), 0);
    EXPECT_EQ(search->width(), 150);
    EXPECT_EQ(w.find(search, "label")->property("text").toString(), "Suchen");
    EXPECT_TRUE(w.find_all(section, "update_apply_button").empty());

    w.write("update_busy", true);
    // While busy, the label becomes an ellipsis, but the button keeps its 150 width.
    EXPECT_EQ(w.find(search, "label")->property("text").toString(), "\u2026");
    EXPECT_EQ(search->width(), 150);
    w.write("update_available", true);
    w.settle();
    QQuickItem* apply = w.find(section, "update_apply_button");
    ASSERT_NE(apply, nullptr);
    // Apply sits 150 + 8 = 158 right of the search button's left edge.
    EXPECT_EQ(w.rect_in_window(apply).x() - w.rect_in_window(search).x(), 158);
    EXPECT_EQ(apply->property("color").value<QColor>().name(), "#2b6cb0");

    w.click(w.find(search, "touch"));
    w.click(w.find(apply, "touch"));
    // Both clicks only report to the host, in press order.
    EXPECT_EQ(host_calls(w), QStringList({"update_search_clicked", "update_install_clicked"}));

    w.write("update_status", "Kein Update gefunden.");
    w.settle();
    QQuickItem* status = w.find(tab, "update_status_text");
    ASSERT_NE(status, nullptr);
    // A non-empty status adds a text 8 below the section's end at 328.
    EXPECT_EQ(w.rect_in_window(status).y() - w.rect_in_window(tab).y(), 336);
    EXPECT_GT(tab->height(), 336);

    w.write("update_enabled", false);
    w.settle();
    // Disabling updates removes both the section and the status text, and the tab shrinks back to
    // 272.
    EXPECT_TRUE(w.find_all(tab, "update_section").empty());
    EXPECT_TRUE(w.find_all(tab, "update_status_text").empty());
    EXPECT_EQ(tab->height(), 272);
}
