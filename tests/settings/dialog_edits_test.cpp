#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dialog_fixture.h"
#include "web/apply_config.h"

// What an on-screen save stores is what the person did on the screen: a change
// set back is no edit, and every setting the person did not edit shows what is
// stored, also while the dialog is open. Everything through pointer events.
namespace {

Config four_tiles() {
    Config config = DialogFixture::default_test_config();
    config.colormap = "heat";
    config.fft_input = {"Mic A", 0};
    config.input_leds = {{1, "#3882f6", "light.a"},
                         {2, "#f1c40f", "light.b"},
                         {3, "#e74c3c", "light.c"},
                         {4, "#2ecc71", "light.d"}};
    return config;
}

QQuickItem* control(DialogFixture& f, const char* tab, size_t row) {
    return tab_rows(f.find(tab))[row].control;
}
void click_in(DialogFixture& f, QQuickItem* under, const char* name) {
    f.click(find_item(under, name));
}
QQuickItem* tile_row(DialogFixture& f, size_t row) {
    return f.ui().find_all(f.find("eingaenge_tab"), "tile_row").at(row);
}
void click_swatch(DialogFixture& f, size_t row, size_t palette_index) {
    click_in(f, f.ui().find_all(tile_row(f, row), "swatch").at(palette_index), "touch");
}

std::string status_line(DialogFixture& f) { return text_of(f.find("status_line")).toStdString(); }
std::string fill_of(QQuickItem* item) {
    return item->property("color").value<QColor>().name().toStdString();
}

// The browser stores `change` on the record stored now, as POST /api/config does.
void browser_saves(DialogFixture& f, const std::function<void(Config&)>& change) {
    Config web = f.stored();
    change(web);
    ASSERT_TRUE(apply_web_config(f.shared(), web).ok());
}

}  // namespace

TEST(DialogEdits, AChangeSetBackIsNoEdit) {
    struct Case {
        const char* name;
        int tab;
        std::function<void(DialogFixture&)> touch_and_set_back;
    };
    const Case cases[] = {
        {"◀ on the first tile", 4,
         [](DialogFixture& f) { click_in(f, tile_row(f, 0), "move_up"); }},
        {"a tile moved down and up again", 4,
         [](DialogFixture& f) {
             click_in(f, tile_row(f, 0), "move_down");
             click_in(f, tile_row(f, 1), "move_up");
         }},
        {"a tile recoloured and recoloured back", 4,
         [](DialogFixture& f) {
             click_swatch(f, 2, 5);
             click_swatch(f, 2, 2);
         }},
        {"LUFS-Ziel up and down", 2,
         [](DialogFixture& f) {
             click_in(f, control(f, "pegel_tab", 3), "plus_touch");
             click_in(f, control(f, "pegel_tab", 3), "minus_touch");
         }},
        {"colour map away and back", 0,
         [](DialogFixture& f) {
             click_in(f, control(f, "frequenz_tab", 1), "option_1");
             click_in(f, control(f, "frequenz_tab", 1), "option_2");
         }},
        {"FFT device on and back", 1,
         [](DialogFixture& f) {
             click_in(f, control(f, "audio_tab", 0), "right_touch");
             click_in(f, control(f, "audio_tab", 0), "left_touch");
         }},
        {"live FFT switch off and on", 3,
         [](DialogFixture& f) {
             click_in(f, f.find("show_fft_row"), "touch");
             click_in(f, f.find("show_fft_row"), "touch");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialogFixture f(four_tiles());
        f.app().set_settings_tab(c.tab);
        f.open();
        c.touch_and_set_back(f);
        f.click("close_button");

        // Meanwhile the browser adds a fifth tile and changes every setting
        // that was touched.
        browser_saves(f, [](Config& web) {
            web.input_leds.push_back({5, "#9b59b6", "light.e"});
            web.lufs_target = -16.0f;
            web.colormap = "grayscale";
            web.fft_input.device = "Mic B";
            web.show_fft = false;
        });
        const Config web = f.stored();

        // Days later the person changes the dB ceiling on screen and saves.
        f.app().set_settings_tab(0);
        f.open();
        click_in(f, control(f, "frequenz_tab", 5), "minus_touch");
        f.click("save_button");
        Config expected = web;
        expected.db_ceil = web.db_ceil - 5.0f;
        EXPECT_EQ(f.stored(), expected);
        EXPECT_EQ(f.app().settings_status().toStdString(), "Gespeichert.");
    }
}

TEST(DialogEdits, UneditedSettingsFollowTheStoredRecordWhileTheDialogIsOpen) {
    DialogFixture f(four_tiles());
    f.app().set_settings_tab(0);
    f.open();
    QQuickItem* colormap = control(f, "frequenz_tab", 1);
    EXPECT_EQ(fill_of(find_item(colormap, "option_2")), "#2b6cb0");

    // The browser picks another colour map: the open dialog shows it, and a tap
    // on the choice the person saw before means that choice.
    browser_saves(f, [](Config& web) { web.colormap = "grayscale"; });
    EXPECT_TRUE(ui_wait_until([&] { return f.app().colormap_choice() == "grayscale"; },
                              "the dialog to show the browser's colour map"));
    f.ui().settle();
    EXPECT_EQ(fill_of(find_item(colormap, "option_3")), "#2b6cb0");
    click_in(f, colormap, "option_2");
    f.click("save_button");
    EXPECT_EQ(f.stored().colormap, "heat");
    EXPECT_EQ(f.app().colormap_choice().toStdString(), "heat");

    // An edited setting keeps the person's value while the browser changes it;
    // set back, it shows what the browser stored. The dialog follows a stored
    // record in one pass: once an unedited setting of the same save shows, the
    // edited one has been passed over.
    QQuickItem* floor = control(f, "frequenz_tab", 4);
    click_in(f, floor, "minus_touch");  // -90 -> -95
    browser_saves(f, [](Config& web) {
        web.db_floor = -70.0f;
        web.lufs_window_secs = 30.0f;
    });
    ASSERT_TRUE(ui_wait_until([&] { return f.app().lufs_window_value() == 30.0f; },
                              "the dialog to follow the browser's save"));
    EXPECT_EQ(f.app().db_floor_value(), -95.0f);
    click_in(f, floor, "plus_touch");  // back to -90, no edit any more
    EXPECT_TRUE(ui_wait_until([&] { return f.app().db_floor_value() == -70.0f; },
                              "the dB floor set back to show the browser's value"));
    f.ui().settle();
    EXPECT_EQ(text_of(find_item(floor, "value_label")).toStdString(), "-70");

    // The tile list follows as a whole while it is not edited.
    f.click("tab_eingaenge");
    browser_saves(f, [](Config& web) { web.input_leds.push_back({5, "#9b59b6", "light.e"}); });
    EXPECT_TRUE(ui_wait_until([&] { return f.app().tiles()->count() == 5; },
                              "the tile list to show the browser's fifth tile"));
    f.ui().settle();
    EXPECT_EQ(f.ui().find_all(f.find("eingaenge_tab"), "tile_row").size(), 5u);

    f.click("save_button");
    const Config stored = f.stored();
    EXPECT_FLOAT_EQ(stored.db_floor, -70.0f);
    EXPECT_EQ(stored.input_leds.size(), 5u);
    EXPECT_EQ(stored.colormap, "heat");
}

TEST(DialogEdits, TheStatusLineClearsWhenThePersonEditsAfterASave) {
    struct Case {
        const char* name;
        int tab;
        std::function<void(DialogFixture&)> edit;
    };
    const Case cases[] = {
        {"a number", 2,
         [](DialogFixture& f) { click_in(f, control(f, "pegel_tab", 0), "plus_touch"); }},
        {"a tile", 4, [](DialogFixture& f) { click_in(f, tile_row(f, 0), "move_down"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialogFixture f(four_tiles());
        f.app().set_settings_tab(c.tab);
        f.open();
        f.click("save_button");
        EXPECT_EQ(status_line(f), "Gespeichert.");

        // Closed and reopened without an edit, the outcome still stands.
        f.click("close_button");
        f.open();
        EXPECT_EQ(status_line(f), "Gespeichert.");
        // A change from the browser that the dialog follows is no edit either.
        browser_saves(f, [](Config& web) { web.lufs_window_secs = 30.0f; });
        EXPECT_TRUE(ui_wait_until([&] { return f.app().lufs_window_value() == 30.0f; },
                                  "the dialog to follow the browser's LUFS window"));
        EXPECT_EQ(status_line(f), "Gespeichert.");

        c.edit(f);
        EXPECT_EQ(status_line(f), "");
        f.click("close_button");
        f.open();
        EXPECT_EQ(status_line(f), "");

        f.click("save_button");
        EXPECT_EQ(status_line(f), "Gespeichert.");
    }
}
