/*
 * Checks how saving turns the window's settings values into the stored Config and its file, which
 * status and restart notice a save leaves, what a failed write does, how a stored device that is
 * absent is kept, and how reopening and browser changes made through apply_web_config merge with
 * on-screen edits. Each case starts from start_config in a fresh DialogFixture, edits through
 * window setters or clicks on named items, saves, and reads the shared state's config back through
 * stored().
 */
#include <gtest/gtest.h>

#include <QQuickItem>
#include <functional>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "dialog_fixture.h"
#include "web/apply_config.h"

namespace {

// A known device, FFT size, buffer and two tiles with upper-case colours, so the cases can tell
// which values a save changed.
Config start_config() {
    Config config = DialogFixture::default_test_config();
    config.fft_input = {"Mic A", 0};
    config.fft_size = 1024;
    config.audio_buffer = 512;
    config.input_leds = {{3, "#ABCDEF", "light.one"}, {5, "#112233", "light.two"}};
    return config;
}

// One save case: the edit applied to the window before saving and the check run on the stored
// record.
struct SaveCase {
    const char* name;
    std::function<void(AppWindow&)> edit;
    std::function<void(const Config&)> check;
};

TEST(SettingsSave, WindowValuesBecomeTheStoredRecord) {
    // Device index 0 stands for "(Standard)" and index k for the k-th name in the list {"Mic A",
    // "Mic B"}, so 2 stores "Mic B" and 3, past the list, the default "". Channels round to the
    // nearest whole number with halves going up (1.5 → 2, 2.5 → 3, -0.4 → 0). FFT size text takes
    // digits with an optional plus; empty text, other characters, a leading blank or overflow keep
    // the stored 1024, and 3000 is repaired to 4096. A buffer beyond 32 bits keeps 512; overlap 12
    // becomes 8 and frame rate 0.4 becomes 1.
    const SaveCase cases[] = {
        {"device index 0 is the default device", [](AppWindow& w) { w.set_fft_device_index(0); },
         [](const Config& c) { EXPECT_EQ(c.fft_input.device, ""); }},
        {"device index past the list", [](AppWindow& w) { w.set_fft_device_index(3); },
         [](const Config& c) { EXPECT_EQ(c.fft_input.device, ""); }},
        {"device index k names device k", [](AppWindow& w) { w.set_loudness_device_index(2); },
         [](const Config& c) { EXPECT_EQ(c.loudness_input.device, "Mic B"); }},
        {"untouched selector keeps the device", [](AppWindow&) {},
         [](const Config& c) { EXPECT_EQ(c.fft_input.device, "Mic A"); }},
        {"channel 1.5", [](AppWindow& w) { w.set_fft_channel(1.5f); },
         [](const Config& c) { EXPECT_EQ(c.fft_input.channel, 2u); }},
        {"channel 2.5", [](AppWindow& w) { w.set_loudness_channel(2.5f); },
         [](const Config& c) { EXPECT_EQ(c.loudness_input.channel, 3u); }},
        {"channel -0.4", [](AppWindow& w) { w.set_fft_channel(-0.4f); },
         [](const Config& c) { EXPECT_EQ(c.fft_input.channel, 0u); }},
        {"size with plus", [](AppWindow& w) { w.set_fft_size_text("+2048"); },
         [](const Config& c) { EXPECT_EQ(c.fft_size, 2048u); }},
        {"size empty", [](AppWindow& w) { w.set_fft_size_text(""); },
         [](const Config& c) { EXPECT_EQ(c.fft_size, 1024u); }},
        {"size garbage", [](AppWindow& w) { w.set_fft_size_text("20x48"); },
         [](const Config& c) { EXPECT_EQ(c.fft_size, 1024u); }},
        {"size with a blank", [](AppWindow& w) { w.set_fft_size_text(" 2048"); },
         [](const Config& c) { EXPECT_EQ(c.fft_size, 1024u); }},
        {"size overflow", [](AppWindow& w) { w.set_fft_size_text("18446744073709551616"); },
         [](const Config& c) { EXPECT_EQ(c.fft_size, 1024u); }},
        {"size repaired", [](AppWindow& w) { w.set_fft_size_text("3000"); },
         [](const Config& c) { EXPECT_EQ(c.fft_size, 4096u); }},
        {"buffer beyond 32 bits", [](AppWindow& w) { w.set_audio_buffer_text("4294967296"); },
         [](const Config& c) { EXPECT_EQ(c.audio_buffer, 512u); }},
        {"buffer", [](AppWindow& w) { w.set_audio_buffer_text("2048"); },
         [](const Config& c) { EXPECT_EQ(c.audio_buffer, 2048u); }},
        {"overlap rounded and repaired", [](AppWindow& w) { w.set_fft_overlap_value(12.0f); },
         [](const Config& c) { EXPECT_EQ(c.fft_overlap, 8u); }},
        {"overlap 2.5", [](AppWindow& w) { w.set_fft_overlap_value(2.5f); },
         [](const Config& c) { EXPECT_EQ(c.fft_overlap, 3u); }},
        {"frame rate 0.4", [](AppWindow& w) { w.set_frame_rate_value(0.4f); },
         [](const Config& c) { EXPECT_EQ(c.frame_rate, 1u); }},
        {"plain floats and texts",
         [](AppWindow& w) {
             // Values without repair are stored exactly as set.
             w.set_db_floor_value(-95.5f);
             w.set_lufs_window_value(25.0f);
             w.set_colormap_choice("magma");
             w.set_show_meters_setting(false);
         },
         [](const Config& c) {
             EXPECT_FLOAT_EQ(c.db_floor, -95.5f);
             EXPECT_FLOAT_EQ(c.lufs_window_secs, 25.0f);
             EXPECT_EQ(c.colormap, "magma");
             EXPECT_FALSE(c.show_meters);
         }},
        {"untouched tiles stay as stored", [](AppWindow&) {},
         [](const Config& c) {
             ASSERT_EQ(c.input_leds.size(), 2u);
             EXPECT_EQ(c.input_leds[0], (InputLedCfg{3, "#ABCDEF", "light.one"}));
             EXPECT_EQ(c.input_leds[1], (InputLedCfg{5, "#112233", "light.two"}));
         }},
        {"edited tiles in lower case", [](AppWindow& w) { w.tile_moved(0, 1); },
         [](const Config& c) {
             // Once a tile is edited, all tiles are written again with lower-case colours:
             // "#ABCDEF" becomes "#abcdef".
             ASSERT_EQ(c.input_leds.size(), 2u);
             EXPECT_EQ(c.input_leds[0], (InputLedCfg{5, "#112233", "light.two"}));
             EXPECT_EQ(c.input_leds[1], (InputLedCfg{3, "#abcdef", "light.one"}));
         }},
        {"tile numbers and colours",
         [](AppWindow& w) {
             // The numbers -5 and 40 are stored as 0 and 31, and the colours as lower-case
             // "#rrggbb".
             w.tiles()->set_rows(
                 {{QString("a"), QColor(255, 8, 0), -5}, {QString("b"), QColor(1, 2, 3), 40}});
         },
         [](const Config& c) {
             ASSERT_EQ(c.input_leds.size(), 2u);
             EXPECT_EQ(c.input_leds[0], (InputLedCfg{0, "#ff0800", "a"}));
             EXPECT_EQ(c.input_leds[1], (InputLedCfg{31, "#010203", "b"}));
         }},
        {"no tiles", [](AppWindow& w) { w.tiles()->set_rows({}); },
         [](const Config& c) { EXPECT_TRUE(c.input_leds.empty()); }},
    };
    // Each case gets its own fixture, so no edit carries over into the next case.
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.name);
        DialogFixture f(start_config());
        c.edit(f.app());
        f.app().save_settings();
        const Config stored = f.stored();
        c.check(stored);
        // The file holds what is live.
        auto from_file = config_deserialize(read_file_text(f.config_path()));
        ASSERT_TRUE(from_file.ok());
        EXPECT_EQ(from_file.value(), stored);
    }
}

TEST(SettingsSave, StatusAndRestartNoticeFollowWhatChanged) {
    DialogFixture f(start_config());
    f.open();

    f.click("save_button");
    EXPECT_EQ(f.app().settings_status(), "Gespeichert.");
    EXPECT_FALSE(f.app().restart_notice_visible());
    // The generation counts saves: after this first save it is 1, after the fourth it is 4.
    EXPECT_EQ(f.shared().config_generation.load(), 1u);
    EXPECT_TRUE(f.app().settings_open());

    f.app().set_frame_rate_value(50.0f);
    f.click("save_button");
    EXPECT_EQ(f.app().settings_status(), "Gespeichert.");
    EXPECT_FALSE(f.app().restart_notice_visible());
    EXPECT_EQ(f.stored().frame_rate, 50u);

    // The audio buffer needs a restart, so its save adds the restart text and shows the notice.
    f.app().set_audio_buffer_text("2048");
    f.click("save_button");
    EXPECT_EQ(f.app().settings_status(),
              "Gespeichert. Geräte-/FFT-Änderung wirkt erst nach Neustart.");
    EXPECT_TRUE(f.app().restart_notice_visible());
    EXPECT_NE(f.find("restart_notice"), nullptr);

    // A save with nothing changed gives the plain status, but a notice that is already shown
    // stays.
    f.click("save_button");
    EXPECT_EQ(f.app().settings_status(), "Gespeichert.");
    EXPECT_TRUE(f.app().restart_notice_visible());
    EXPECT_EQ(f.shared().config_generation.load(), 4u);
}

TEST(SettingsSave, AFailedWriteSaysSoAndKeepsTheRecordLive) {
    TempDir dir;
    // The file lies in a directory "gone" that the temporary directory does not hold, so the write
    // fails.
    DialogFixture f(start_config(), {"Mic A", "Mic B"}, dir.file("gone/kestrolux.json"));
    f.open();
    f.app().set_db_ceil_value(-20.0f);
    f.click("save_button");
    const std::string status = f.app().settings_status().toStdString();
    EXPECT_EQ(status.rfind("Speichern fehlgeschlagen: ", 0), 0u) << status;
    EXPECT_GT(status.size(), std::string("Speichern fehlgeschlagen: ").size());
    EXPECT_EQ(text_of(f.find("status_line")), f.app().settings_status());
    // The live record takes the edit and the generation still rises to 1, although the file was
    // not written.
    EXPECT_FLOAT_EQ(f.stored().db_ceil, -20.0f);
    EXPECT_EQ(f.shared().config_generation.load(), 1u);
}

// The selector shows "(Standard)" for a stored device that is absent. Left
// alone, the name is kept (a card that is only unplugged is not forgotten);
// moved by the person, the row stands for what it shows, so back on
// "(Standard)" it stores the default device.
TEST(SettingsSave, AnAbsentDeviceIsKeptUntilItsSelectorIsMoved) {
    struct Case {
        const char* name;
        // The row index in the Audio tab of the selector under test.
        size_t row;  // 0: FFT-Gerät, 2: Loudness-Gerät
        std::vector<const char*> clicks;
        const char* stored;
        bool restart_text;
    };
    // In "a press that cannot move it", the left touch on the first entry, "(Standard)", has
    // nowhere to go, so the selector counts as unmoved.
    const Case cases[] = {
        {"unmoved", 0, {}, "hw:Ghost", false},
        {"moved and back to (Standard)", 0, {"right_touch", "left_touch"}, "", true},
        {"moved elsewhere", 0, {"right_touch", "right_touch"}, "Mic B", true},
        {"a press that cannot move it", 0, {"left_touch"}, "hw:Ghost", false},
        {"loudness row unmoved", 2, {}, "hw:Ghost", false},
        {"loudness row moved and back", 2, {"right_touch", "left_touch"}, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Config config = start_config();
        config.fft_input.device = "hw:Ghost";
        config.loudness_input.device = "hw:Ghost";
        DialogFixture f(config);
        f.app().set_settings_tab(1);
        f.open();
        QQuickItem* selector = tab_rows(f.find("audio_tab"))[c.row].control;
        EXPECT_EQ(text_of(find_item(selector, "name_label")), "(Standard)");
        for (const char* touch : c.clicks) f.click(find_item(selector, touch));
        f.click("save_button");
        const auto device = [&] {
            const Config stored = f.stored();
            return c.row == 0 ? stored.fft_input.device : stored.loudness_input.device;
        };
        EXPECT_EQ(device(), c.stored);
        // The restart text appears exactly when the stored device changed.
        EXPECT_EQ(f.app().settings_status() != "Gespeichert.", c.restart_text);
        // The other row was not moved and keeps its device.
        const Config stored = f.stored();
        EXPECT_EQ(c.row == 0 ? stored.loudness_input.device : stored.fft_input.device, "hw:Ghost");

        // Saved, the selector stands for what was stored: a second save keeps it.
        f.click("save_button");
        EXPECT_EQ(device(), c.stored);
        EXPECT_EQ(f.app().settings_status(), "Gespeichert.");
    }
}

TEST(SettingsSave, OpeningRefillsWhatTheBrowserChangedAndKeepsUnsavedEdits) {
    DialogFixture f(start_config());
    f.open();
    f.app().set_lufs_target_value(-18.0f);  // an unsaved edit
    // Closing keeps the unsaved edit in the window's values.
    f.close();

    // Unchanged store: the edit stays.
    f.open();
    EXPECT_FLOAT_EQ(f.app().lufs_target_value(), -18.0f);
    f.close();

    // A change of keys the dialog does not show: the edit stays.
    Config web = f.stored();
    web.ha_url = "http://127.0.0.1:9";
    // ha_url is not among the dialog's settings, so this change leaves the edit alone.
    apply_web_config(f.shared(), web);
    f.open();
    EXPECT_FLOAT_EQ(f.app().lufs_target_value(), -18.0f);
    f.close();

    // A change the dialog shows: the untouched settings and the tiles come from
    // the store, the edited one stays as entered, also where the browser changed it.
    web = f.stored();
    web.db_floor = -70.0f;
    web.lufs_target = -30.0f;
    web.fft_input.device = "Mic B";
    web.input_leds = {{7, "#00ff00", "switch.new"}};
    apply_web_config(f.shared(), web);
    f.app().set_settings_tab(0);
    f.open();
    EXPECT_FLOAT_EQ(f.app().db_floor_value(), -70.0f);
    EXPECT_FLOAT_EQ(f.app().lufs_target_value(), -18.0f);
    // Index 2 is "Mic B", because index 0 stands for "(Standard)".
    EXPECT_EQ(f.app().fft_device_index(), 2);
    ASSERT_EQ(f.app().tiles()->count(), 1);
    EXPECT_EQ(f.app().tiles()->field(0, "entity").toString(), "switch.new");
    EXPECT_EQ(f.app().tiles()->field(0, "number").toInt(), 7);
    // Row 4 of the Frequenz tab is the control that shows the floor from the store.
    EXPECT_EQ(tab_rows(f.find("frequenz_tab"))[4].control->property("value").toDouble(), -70.0);

    // The on-screen save stores the edit and keeps everything else as stored.
    f.click("save_button");
    // The expected record is the browser's, with only the one on-screen edit laid over it.
    Config expected = web;
    expected.lufs_target = -18.0f;
    EXPECT_EQ(f.stored(), expected);
}

TEST(SettingsSave, ABrowserChangeWhileTheDialogIsOpenSurvivesAnOnScreenSave) {
    struct Case {
        const char* name;
        std::function<void(DialogFixture&)> own_edit;
        std::function<void(Config&)> own_change;
        bool restart_text;
    };
    const Case cases[] = {
        {"a level edit",
         [](DialogFixture& f) {
             f.click("tab_pegel");
             // The plus on the first Pegel row raises dba_cal, stored as 1.0 below.
             f.click(find_item(tab_rows(f.find("pegel_tab"))[0].control, "plus_touch"));
         },
         [](Config& c) { c.dba_cal = 1.0f; }, false},
        {"a buffer edit",
         [](DialogFixture& f) {
             f.click("tab_audio");
             // The fifth option of the last Audio row stores a buffer of 4096, which needs a
             // restart.
             f.click(find_item(tab_rows(f.find("audio_tab"))[6].control, "option_4"));
         },
         [](Config& c) { c.audio_buffer = 4096; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialogFixture f(start_config());
        f.open();
        c.own_edit(f);

        // Meanwhile the browser adds a tile, moves the target and the FFT size.
        Config web = f.stored();
        web.input_leds.push_back({9, "#00ff00", "switch.added"});
        web.lufs_target = -16.0f;
        web.fft_size = 4096;
        // The browser change lands after the on-screen edit but before the save.
        apply_web_config(f.shared(), web);

        f.click("save_button");
        Config expected = web;
        c.own_change(expected);
        EXPECT_EQ(f.stored(), expected);
        EXPECT_EQ(f.app().settings_status(),
                  c.restart_text ? "Gespeichert. Geräte-/FFT-Änderung wirkt erst nach Neustart."
                                 : "Gespeichert.");
        // The browser's FFT size waits for a restart all the same.
        EXPECT_TRUE(f.app().restart_notice_visible());

        // The untouched settings now show what is stored.
        EXPECT_FLOAT_EQ(f.app().lufs_target_value(), -16.0f);
        EXPECT_EQ(f.app().fft_size_text(), "4096");
        // Three tiles: the two stored ones and the one the browser added.
        EXPECT_EQ(f.app().tiles()->count(), 3);
    }
}

TEST(SettingsSave, ARepairOfAnUntouchedNeighbourShows) {
    DialogFixture f(start_config());
    f.open();
    f.app().set_db_floor_value(-5.0f);  // above the ceiling of -10
    f.click("save_button");
    // The repair lifts the untouched ceiling to -4, one above the floor, and the window shows that
    // repaired ceiling while the floor stays as entered.
    EXPECT_FLOAT_EQ(f.stored().db_ceil, -4.0f);
    EXPECT_FLOAT_EQ(f.app().db_ceil_value(), -4.0f);
    EXPECT_FLOAT_EQ(f.app().db_floor_value(), -5.0f);
}

TEST(SettingsSave, AnOnScreenSaveIsNotMistakenForABrowserChange) {
    DialogFixture f(start_config());
    f.open();
    f.app().set_fft_size_text("3000");  // stored as 4096 after repair
    f.click("save_button");
    EXPECT_EQ(f.stored().fft_size, 4096u);
    f.close();
    f.open();
    // The save's own repair to 4096 does not count as a change from outside, so reopening keeps
    // the text as entered.
    EXPECT_EQ(f.app().fft_size_text(), "3000");  // still as entered
}

}  // namespace
