/*
 * Checks the settings dialog's frame through DialogFixture: which tab body each tab button loads
 * and when the ALSA refresh is asked for, closing and reopening, the cover over the whole window,
 * the layout at 1024 x 600, scrolling of a body taller than its room, the restart notice and the
 * confirmation overlay for power actions. Each test builds its own fixture, acts through the
 * window object's setters or through clicks on named items, and settles the UI before it reads
 * properties or window rectangles. Items are found by objectName, so a renamed item shows up here
 * as a null find.
 */
#include <gtest/gtest.h>

#include <QPointer>
#include <string>
#include <vector>

#include "dialog_fixture.h"

namespace {

// The objectNames of the six tab bodies, one for each tab button.
const char* const kBodies[] = {"frequenz_tab",  "audio_tab",     "pegel_tab",
                               "allgemein_tab", "eingaenge_tab", "alsa_tab"};

// Each comparison adds 0 or 1, so the result is the number of bodies that exist at the same
// moment; a result of 1 means exactly one body is loaded.
int bodies_present(DialogFixture& f) {
    int count = 0;
    for (const char* name : kBodies) count += f.find(name) != nullptr;
    return count;
}

TEST(SettingsDialogFrame, TabButtonsChooseTheOneBodyAndAlsaAsksForARefresh) {
    DialogFixture f;
    int refreshes = 0;
    int tab_at_refresh = -1;
    // The handler records the tab number at the moment it runs, which shows whether settings_tab
    // was set before or after the refresh was requested.
    f.app().set_alsa_refresh_handler([&] {
        ++refreshes;
        tab_at_refresh = f.app().settings_tab();
    });
    ASSERT_NE(f.open(), nullptr);
    EXPECT_EQ(text_of(f.find("title")), "Einstellungen");

    struct Case {
        const char* button;
        int tab;
        const char* body;
    };
    // The ALSA button is left out of this list because its click must raise a refresh, which is
    // checked on its own below; tab_frequenz comes after the others, so its click also changes the
    // tab.
    const Case cases[] = {{"tab_audio", 1, "audio_tab"},
                          {"tab_pegel", 2, "pegel_tab"},
                          {"tab_allgemein", 3, "allgemein_tab"},
                          {"tab_eingaenge", 4, "eingaenge_tab"},
                          {"tab_frequenz", 0, "frequenz_tab"}};
    // Each round checks the tab number, that exactly one body exists and that it is the matching
    // one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        f.click(c.button);
        EXPECT_EQ(f.app().settings_tab(), c.tab);
        EXPECT_EQ(bodies_present(f), 1);
        EXPECT_NE(f.find(c.body), nullptr);
        // All six buttons are checked each round; `other == std::string(c.button)` compares the
        // text, so only the button just clicked may report active.
        for (const char* other : {"tab_frequenz", "tab_audio", "tab_pegel", "tab_allgemein",
                                  "tab_eingaenge", "tab_alsa"}) {
            EXPECT_EQ(f.find(other)->property("active").toBool(), other == std::string(c.button))
                << other;
        }
    }
    // None of the five other buttons asks for an ALSA refresh.
    EXPECT_EQ(refreshes, 0);

    f.click("tab_alsa");
    EXPECT_EQ(f.app().settings_tab(), 5);
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(tab_at_refresh, 5);  // the tab is chosen before the refresh runs
    EXPECT_EQ(bodies_present(f), 1);
    EXPECT_NE(f.find("alsa_tab"), nullptr);

    // A tab number the buttons do not know: no button marked, no body.
    f.app().set_settings_tab(9);
    // The tab is set from C++ rather than by a click, so the UI is settled before the bodies are
    // counted.
    f.ui().settle();
    EXPECT_EQ(bodies_present(f), 0);
    EXPECT_FALSE(f.find("tab_frequenz")->property("active").toBool());
}

TEST(SettingsDialogFrame, AlsaTabButtonExistsOnlyWhileAlsaIsAvailable) {
    DialogFixture f;
    // ALSA is made unavailable before the dialog opens, so the first build of the dialog has no
    // ALSA button.
    f.app().set_alsa_available(false);
    f.open();
    EXPECT_EQ(f.find("tab_alsa"), nullptr);
    // With tab 5 chosen while its button is absent, the ALSA body slot stays inactive.
    f.app().set_settings_tab(5);
    f.ui().settle();
    EXPECT_EQ(f.find("body_alsa")->property("active").toBool(), false);

    // Once ALSA becomes available, the button appears and, since tab 5 is still chosen, reports
    // itself active.
    f.app().set_alsa_available(true);
    f.ui().settle();
    ASSERT_NE(f.find("tab_alsa"), nullptr);
    EXPECT_TRUE(f.find("tab_alsa")->property("active").toBool());
}

TEST(SettingsDialogFrame, CloseDropsTheDialogAndReopeningBuildsAFreshOneOnTheLastTab) {
    DialogFixture f;
    // QPointer turns null when its item is destroyed, which shows whether closing really drops the
    // dialog and its tab body.
    QPointer<QQuickItem> first = f.open();
    ASSERT_FALSE(first.isNull());
    f.click("tab_pegel");
    QPointer<QQuickItem> first_tab = f.find("pegel_tab");
    // A status set before closing shows whether closing resets it.
    f.app().set_settings_status("Gespeichert.");

    f.click("close_button");
    EXPECT_FALSE(f.app().settings_open());
    EXPECT_EQ(f.dialog(), nullptr);
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(first_tab.isNull());
    EXPECT_EQ(f.app().settings_status(), "Gespeichert.");  // closing resets nothing

    // The reopened dialog is a new build, yet it shows the tab chosen before closing and the kept
    // status.
    QQuickItem* second = f.open();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(f.find("pegel_tab"), nullptr);
    EXPECT_TRUE(f.find("tab_pegel")->property("active").toBool());
    EXPECT_EQ(text_of(f.find("status_line")), "Gespeichert.");
}

TEST(SettingsDialogFrame, TheDialogCoversTheWindowAndSwallowsTouches) {
    DialogFixture f;
    f.open();
    // The dialog and the blocker both span the whole 1024 x 600 window, so no touch reaches the
    // main screen below them.
    const QRectF whole = f.ui().rect_in_window(f.dialog());
    EXPECT_EQ(whole, QRectF(0, 0, 1024, 600));
    const QRectF blocker = f.ui().rect_in_window(f.find("modal_blocker"));
    EXPECT_EQ(blocker, QRectF(0, 0, 1024, 600));
    EXPECT_EQ(f.dialog()->property("color").value<QColor>(), QColor("#0d0d12"));
}

TEST(SettingsDialogFrame, GeometryAt1024x600) {
    DialogFixture f;
    // The restart notice is made visible before opening, so the notice row and its message are
    // laid out between the body and the buttons.
    f.app().set_restart_notice_visible(true);
    f.open();
    struct Case {
        const char* item;
        QRectF rect;
    };
    // Column at x 16, 992 wide, padding 16; the buttons at the bottom, the notice
    // above them, the tab row at the top.
    const Case cases[] = {
        {"tab_row", QRectF(16, 16, 992, 44)},
        {"title", QRectF(16, 16, 150, 44)},
        {"button_row", QRectF(16, 536, 992, 48)},
        {"close_button", QRectF(16 + 680, 536, 150, 48)},
        {"save_button", QRectF(16 + 842, 536, 150, 48)},
        {"restart_notice", QRectF(16, 476, 992, 48)},
        {"restart_button", QRectF(16 + 842, 476, 150, 48)},
        {"message", QRectF(16, 476, 832, 48)},
        {"frequenz_tab", QRectF(16, 72, 992, 328)},
    };
    // Worked numbers: the button row top is 600 - 16 padding - 48 height = 536; the notice ends 12
    // above it, at 476 + 48 = 524; the save button's right edge is 16 + 842 + 150 = 1008 = 16 +
    // 992; close ends at 846, 12 before save; the body starts at 16 + 44 + 12 = 72.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        QQuickItem* item = f.find(c.item);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(f.ui().rect_in_window(item), c.rect);
    }
    EXPECT_EQ(text_of(f.find("message")), "Geänderte Geräte/FFT-Größe wirken erst nach Neustart.");
    EXPECT_EQ(text_of(f.find("restart_button")), "App neu starten");
    EXPECT_TRUE(f.find("restart_button")->property("primary").toBool());
    EXPECT_TRUE(f.find("save_button")->property("primary").toBool());
    EXPECT_FALSE(f.find("close_button")->property("primary").toBool());

    // The status line sits right above the notice and grows upwards.
    f.app().set_settings_status("Gespeichert.");
    f.ui().settle();
    const QRectF status = f.ui().rect_in_window(f.find("status_line"));
    EXPECT_EQ(status.x(), 16);
    EXPECT_EQ(status.width(), 992);
    // 464 is the notice top, 476, minus the spacing of 12.
    EXPECT_EQ(status.bottom(), 476 - 12);
}

TEST(SettingsDialogFrame, ATallBodyScrollsInsideItsRoomShowsItAndACutRowTakesNoTouch) {
    struct Case {
        int tab;
        const char* body;
        const char* touch;  // in the control of the last row
        const char* property;
        QVariant after_click;
    };
    // Two tabs that are taller than their room at 1024 x 600; each case names a touch in the
    // control of the last row, the window property that touch changes and what that property reads
    // after the touch has landed.
    const Case cases[] = {{1, "audio_tab", "option_4", "audio_buffer_text", "4096"},
                          {2, "pegel_tab", "plus_touch", "lufs_window_value", 25.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        DialogFixture f;
        f.app().set_restart_notice_visible(true);
        // The long status and the restart notice take room from the body, so the body is shorter
        // than its content.
        f.app().set_settings_status("Gespeichert. Geräte-/FFT-Änderung wirkt erst nach Neustart.");
        f.app().set_settings_tab(c.tab);
        f.open();
        QQuickItem* body = f.find("body");
        const QRectF room = f.ui().rect_in_window(body);
        const QRectF status = f.ui().rect_in_window(f.find("status_line"));
        EXPECT_EQ(room.top(), 72);
        // Body, spacing, the empty gap, spacing, status line.
        EXPECT_EQ(room.bottom(), status.top() - 24);
        // Because the room is smaller than the 384 of content, the body clips and scrolls.
        EXPECT_LT(room.height(), 384);
        EXPECT_TRUE(body->clip());
        EXPECT_TRUE(body->property("interactive").toBool());
        EXPECT_EQ(body->property("contentHeight").toDouble(), 384);
        // The save button keeps its place (858 = 16 + 842) whatever the body holds.
        EXPECT_EQ(f.ui().rect_in_window(f.find("save_button")), QRectF(858, 536, 150, 48));

        // A thin bar in the right margin shows the part in view.
        QQuickItem* bar = f.find("scroll_indicator");
        ASSERT_NE(bar, nullptr);
        EXPECT_TRUE(bar->isVisible());
        const QRectF bar_at_top = f.ui().rect_in_window(bar);
        // The bar lies in the right margin: the column ends at 1008, and the bar starts 6 further
        // right and is 4 wide.
        EXPECT_EQ(bar_at_top.left(), 1014);
        EXPECT_EQ(bar_at_top.width(), 4);
        EXPECT_EQ(bar_at_top.top(), 72);
        // The bar's height is the room's share of the content: for a room 300 high, 300 × 300 /
        // 384 ≈ 234.4.
        EXPECT_NEAR(bar_at_top.height(), room.height() * room.height() / 384, 1e-3);

        // The last row shows only a sliver; a touch on it does nothing.
        const QVariant before = f.app().property(c.property);
        // Row 6 is the last row of each of these tabs.
        QQuickItem* last = tab_rows(f.find(c.body))[6].control;
        QQuickItem* touch = find_item(last, c.touch);
        const QRectF sliver = f.ui().rect_in_window(touch);
        // This guarantees that the click point, 4 below the touch's top, lies inside the room, so
        // the touch is ignored even though it lands on a visible part of it.
        ASSERT_LT(sliver.top() + 4, room.bottom());
        f.ui().click(touch, QPointF(touch->width() / 2, 4));
        // The values are compared as strings so that a text property and a float property are
        // handled the same way.
        EXPECT_EQ(f.app().property(c.property).toString(), before.toString());

        // Scrolled to the end, the last row lies inside the room and takes
        // touches; the first row is now the one cut off.
        body->setProperty("contentY", 384 - room.height());
        f.ui().settle();
        EXPECT_EQ(f.ui().rect_in_window(last).bottom(), room.bottom());
        EXPECT_NEAR(f.ui().rect_in_window(bar).bottom(), room.bottom(), 1e-3);
        f.click(touch);
        EXPECT_EQ(f.app().property(c.property).toString(), c.after_click.toString());
        // At the end, the first row is the cut one and takes no touch, while the second row,
        // wholly in view, stays enabled.
        EXPECT_FALSE(tab_rows(f.find(c.body))[0].row->isEnabled());
        EXPECT_TRUE(tab_rows(f.find(c.body))[1].row->isEnabled());

        // With room to spare nothing scrolls and no bar shows.
        f.click("tab_frequenz");
        EXPECT_FALSE(body->property("interactive").toBool());
        EXPECT_EQ(f.ui().rect_in_window(body).height(), 328);
        EXPECT_FALSE(bar->isVisible());
        for (const TabRow& row : tab_rows(f.find("frequenz_tab")))
            EXPECT_TRUE(row.row->isEnabled());
    }
}

TEST(SettingsDialogFrame, RestartNoticeFollowsTheFlagAndAsksForARestart) {
    DialogFixture f;
    f.open();
    EXPECT_EQ(f.find("restart_notice"), nullptr);
    // The notice follows the flag without reopening; the settle lets the binding update.
    f.app().set_restart_notice_visible(true);
    f.ui().settle();
    ASSERT_NE(f.find("restart_notice"), nullptr);
    f.click("restart_button");
    // The restart button does not restart at once: it sets pending power action 1, which brings up
    // the confirmation question.
    EXPECT_EQ(f.app().pending_power_action(), 1);
    EXPECT_EQ(text_of(f.find("question")), "App wirklich neu starten?");
}

TEST(SettingsDialogFrame, ConfirmOverlayAsksAndInvokesOnlyTheMatchingAction) {
    struct Case {
        int action;
        const char* question;
        const char* expected_call;
    };
    // The action numbers 1 to 3, each with its question and the handler that confirming it must
    // call.
    const Case cases[] = {{1, "App wirklich neu starten?", "restart"},
                          {2, "Gerät wirklich neu starten?", "reboot"},
                          {3, "Gerät wirklich herunterfahren?", "poweroff"}};
    for (const Case& c : cases) {
        // Every action is run once cancelled and once confirmed, each time with a fresh fixture
        // and empty call list.
        for (bool confirm : {false, true}) {
            SCOPED_TRACE(std::string(c.expected_call) + (confirm ? " confirmed" : " cancelled"));
            DialogFixture f;
            std::vector<std::string> calls;
            f.app().set_app_restart_confirmed_handler([&] { calls.push_back("restart"); });
            f.app().set_reboot_confirmed_handler([&] {
                calls.push_back("reboot");
                // The reboot handler sets a failure status, so the test can check that the status
                // line still shows it after the overlay has closed.
                f.app().set_settings_status("Neustart fehlgeschlagen: test");
            });
            f.app().set_poweroff_confirmed_handler([&] { calls.push_back("poweroff"); });
            f.open();
            EXPECT_EQ(f.find("confirm_overlay"), nullptr);
            f.app().set_pending_power_action(c.action);
            f.ui().settle();
            ASSERT_NE(f.find("confirm_overlay"), nullptr);
            EXPECT_EQ(text_of(f.find("question")), c.question);

            // A touch beside the box lands on the overlay and does nothing.
            f.ui().click(f.find("confirm_overlay"), QPointF(20, 20));
            f.ui().settle();
            EXPECT_EQ(f.app().pending_power_action(), c.action);

            // Either button clears the pending action to 0 and removes the overlay; only
            // confirming calls a handler, and only the one that matches the action.
            f.click(confirm ? "confirm_button" : "cancel_button");
            EXPECT_EQ(f.app().pending_power_action(), 0);
            EXPECT_EQ(f.find("confirm_overlay"), nullptr);
            EXPECT_EQ(calls, confirm ? std::vector<std::string>{c.expected_call}
                                     : std::vector<std::string>{});
            if (confirm && c.action == 2) {
                EXPECT_EQ(text_of(f.find("status_line")), "Neustart fehlgeschlagen: test");
            }
        }
    }
}

TEST(SettingsDialogFrame, ConfirmOverlayCoversTheDialogButtons) {
    DialogFixture f;
    int saves = 0;
    f.app().set_save_settings_handler([&] { ++saves; });
    f.open();
    f.app().set_pending_power_action(2);
    f.ui().settle();
    // The two clicks aim at the dialog's buttons while the overlay for action 2 is up; neither
    // saves nor closes.
    f.ui().click(f.find("save_button"));
    f.ui().click(f.find("close_button"));
    f.ui().settle();
    EXPECT_EQ(saves, 0);
    EXPECT_TRUE(f.app().settings_open());
}

TEST(SettingsDialogFrame, ConfirmOverlayGeometry) {
    struct Case {
        QSize window;
        QRectF box;
        QRectF question;
        QRectF cancel;
        QRectF confirm;
    };
    // Items in window coordinates; the button row sits 22 in from the box.
    const Case cases[] = {
        {{1024, 600},
         {292, 205, 440, 190},
         {314, 227, 396, 80},
         {314 + 42, 325, 150, 48},
         {314 + 204, 325, 150, 48}},
        {{400, 600},
         {20, 205, 360, 190},
         {42, 227, 316, 80},
         {42 + 2, 325, 150, 48},
         {42 + 164, 325, 150, 48}},
    };
    // Worked numbers: at 1024 the box is 440 wide and centred, (1024 - 440) / 2 = 292, and (600 -
    // 190) / 2 = 205; the question sits 22 inside it, at 314 and 440 - 44 = 396 wide; the two 150
    // buttons with 12 between them take 312, centred in 396 that gives 42. At 400 the box shrinks
    // to 360, leaving 20 a side, and (316 - 312) / 2 = 2. The buttons' top is 205 + 190 - 22 - 48
    // = 325.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window.width());
        DialogFixture f;
        // The window is resized before opening, so the dialog is laid out at that size from the
        // start.
        f.ui().window()->resize(c.window);
        f.app().set_pending_power_action(3);
        f.open();
        f.ui().settle();
        EXPECT_EQ(f.ui().rect_in_window(f.find("confirm_overlay")),
                  QRectF(QPointF(0, 0), QSizeF(c.window)));
        EXPECT_EQ(f.ui().rect_in_window(f.find("confirm_box")), c.box);
        EXPECT_EQ(f.ui().rect_in_window(f.find("question")), c.question);
        EXPECT_EQ(f.ui().rect_in_window(f.find("cancel_button")), c.cancel);
        EXPECT_EQ(f.ui().rect_in_window(f.find("confirm_button")), c.confirm);
    }
}

}  // namespace
