/*
 * Tests the mapping between the stored Config and the settings dialog. dialog_settings_from_config
 * fills DialogSettings from a record and a device list. config_from_dialog writes back only the
 * settings whose DialogKey bits are set and takes every other field from the old record. The
 * DialogKeys helpers compare and merge two records, or two dialog states, key by key.
 * config_from_dialog does not sanitize: out-of-range numbers pass through, while text it cannot
 * parse keeps the old value. needs_restart is checked for which changes call for a restart.
 */
#include "config/saved_settings.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Device names the dialog offers. Selector index 0 names no device, so "A" is at index 1 and "B"
// at index 2.
const std::vector<std::string> kDevices = {"A", "B"};

}  // namespace

TEST(SavedSettings, DialogValuesMapToTheRecord) {
    // Each case edits one dialog value and checks the field it is saved into.
    struct Case {
        const char* name;
        std::function<void(DialogSettings&)> edit;
        std::function<void(const Config&)> check;
    };
    // Device index k saves kDevices[k-1], and 0 or an index past the list saves the empty name.
    // Channels round half away from zero: 1.5 gives 2, 2.5 gives 3 and -0.4 gives 0. Size text may
    // carry a leading '+'. Text with other characters, empty text, a lone sign, or a number past
    // the field's range keeps the old value. Overlap 1e20 saturates at 4294967295.
    const Case cases[] = {
        {"device index 0", [](DialogSettings& d) { d.fft_device_index = 0; },
         [](const Config& c) { EXPECT_EQ(c.fft_input.device, ""); }},
        {"device index k", [](DialogSettings& d) { d.fft_device_index = 2; },
         [](const Config& c) { EXPECT_EQ(c.fft_input.device, "B"); }},
        {"device index past the list", [](DialogSettings& d) { d.loudness_device_index = 3; },
         [](const Config& c) { EXPECT_EQ(c.loudness_input.device, ""); }},
        {"channel 1.5", [](DialogSettings& d) { d.fft_channel = 1.5f; },
         [](const Config& c) { EXPECT_EQ(c.fft_input.channel, 2u); }},
        {"channel 2.5", [](DialogSettings& d) { d.fft_channel = 2.5f; },
         [](const Config& c) { EXPECT_EQ(c.fft_input.channel, 3u); }},
        {"channel -0.4", [](DialogSettings& d) { d.loudness_channel = -0.4f; },
         [](const Config& c) { EXPECT_EQ(c.loudness_input.channel, 0u); }},
        {"size with plus", [](DialogSettings& d) { d.fft_size_text = "+4096"; },
         [](const Config& c) { EXPECT_EQ(c.fft_size, 4096u); }},
        {"size garbage", [](DialogSettings& d) { d.fft_size_text = "12a"; },
         [](const Config& c) { EXPECT_EQ(c.fft_size, 1024u); }},
        {"size empty", [](DialogSettings& d) { d.fft_size_text = ""; },
         [](const Config& c) { EXPECT_EQ(c.fft_size, 1024u); }},
        {"size sign alone", [](DialogSettings& d) { d.fft_size_text = "+"; },
         [](const Config& c) { EXPECT_EQ(c.fft_size, 1024u); }},
        {"size 3000 kept unsanitized", [](DialogSettings& d) { d.fft_size_text = "3000"; },
         [](const Config& c) { EXPECT_EQ(c.fft_size, 3000u); }},
        {"size overflow", [](DialogSettings& d) { d.fft_size_text = "18446744073709551616"; },
         [](const Config& c) { EXPECT_EQ(c.fft_size, 1024u); }},
        {"buffer overflow", [](DialogSettings& d) { d.audio_buffer_text = "4294967296"; },
         [](const Config& c) { EXPECT_EQ(c.audio_buffer, 512u); }},
        {"buffer max", [](DialogSettings& d) { d.audio_buffer_text = "4294967295"; },
         [](const Config& c) { EXPECT_EQ(c.audio_buffer, 4294967295u); }},
        {"frame rate 0.4", [](DialogSettings& d) { d.frame_rate_value = 0.4f; },
         [](const Config& c) { EXPECT_EQ(c.frame_rate, 1u); }},
        {"overlap 12", [](DialogSettings& d) { d.fft_overlap_value = 12; },
         [](const Config& c) { EXPECT_EQ(c.fft_overlap, 12u); }},
        {"overlap huge", [](DialogSettings& d) { d.fft_overlap_value = 1e20f; },
         [](const Config& c) { EXPECT_EQ(c.fft_overlap, 4294967295u); }},
        {"tiles",
         [](DialogSettings& d) {
             // Tile colors are 0xRRGGBB numbers, written back as lowercase "#rrggbb". Index -5
             // becomes 0, and 40 stays because nothing is sanitized here.
             d.tiles = {{"e", 0xff0800, -5}, {"f", 0xABCDEF, 40}};
         },
         [](const Config& c) {
             ASSERT_EQ(c.input_leds.size(), 2u);
             EXPECT_EQ(c.input_leds[0], (InputLedCfg{0, "#ff0800", "e"}));
             EXPECT_EQ(c.input_leds[1], (InputLedCfg{40, "#abcdef", "f"}));
         }},
        {"no tiles", [](DialogSettings& d) { d.tiles.clear(); },
         [](const Config& c) { EXPECT_TRUE(c.input_leds.empty()); }},
    };
    // The old record supplies what the dialog cannot give. 1024 and 512 are the fallbacks for bad
    // size and buffer text. ha_url and web_port are not shown in the dialog, so they must come
    // through every save unchanged.
    Config old = config_default();
    old.fft_size = 1024;
    old.audio_buffer = 512;
    old.ha_url = "http://browser-set";
    old.web_port = 9000;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Each case starts from the dialog as the old record fills it, and all_dialog_keys marks
        // every setting as edited.
        DialogSettings dialog = dialog_settings_from_config(old, kDevices);
        test.edit(dialog);
        Config saved = config_from_dialog(dialog, old, kDevices, all_dialog_keys());
        EXPECT_EQ(saved.ha_url, "http://browser-set");
        EXPECT_EQ(saved.web_port, 9000);
        test.check(saved);
    }
}

TEST(SavedSettings, OnlyEditedSettingsLeaveTheDialog) {
    Config stored = config_default();
    stored.fft_input.device = "USB Mic (unplugged)";
    stored.db_floor = -80;
    // The stored device is not in kDevices, so the selector shows index 0 although the record
    // names a device.
    DialogSettings dialog = dialog_settings_from_config(stored, kDevices);
    EXPECT_EQ(dialog.fft_device_index, 0);  // shows "(Standard)"
    dialog.db_floor_value = -50;
    // The dialog now differs from the record in the floor, the tiles and, through the selector,
    // the device. Which of these reach the result depends only on the edited keys.
    dialog.tiles.clear();

    struct Case {
        const char* name;
        DialogKeys edited;
        std::function<void(Config&)> expected_change;
    };
    // Builds a DialogKeys set with one bit per listed key.
    auto keys = [](std::initializer_list<DialogKey> list) {
        DialogKeys set;
        for (DialogKey key : list) set.set(key_bit(key));
        return set;
    };
    const Case cases[] = {
        {"nothing edited", {}, [](Config&) {}},
        {"the floor", keys({DialogKey::db_floor}), [](Config& c) { c.db_floor = -50; }},
        {"the unmoved-looking selector", keys({DialogKey::fft_device}),
         [](Config& c) { c.fft_input.device = ""; }},
        {"the tiles", keys({DialogKey::tiles}), [](Config& c) { c.input_leds.clear(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Config expected = stored;
        c.expected_change(expected);
        // Unedited settings keep the stored values, so the unplugged device's name survives a
        // save. Only a save with the selector's key set writes index 0's empty name.
        EXPECT_EQ(config_from_dialog(dialog, stored, kDevices, c.edited), expected);
    }
}

TEST(SavedSettings, ChangedKeysAreOnlyTheOnesTheDialogShows) {
    Config a = config_default();
    Config b = a;
    b.ha_url = "http://elsewhere";
    b.web_port = 9000;
    b.log_freq = false;
    // ha_url, web_port and log_freq are not dialog settings, so differences in them are never
    // reported.
    EXPECT_TRUE(dialog_keys_changed(a, b).none());
    b.loudness_input.channel = 5;
    b.db_ceil = -5;
    // Recoloring a single tile counts as a change of the one tiles key.
    b.input_leds[2].color = "#000000";
    DialogKeys expected;
    expected.set(key_bit(DialogKey::loudness_channel));
    expected.set(key_bit(DialogKey::db_ceil));
    expected.set(key_bit(DialogKey::tiles));
    EXPECT_EQ(dialog_keys_changed(a, b), expected);
    // with_dialog_keys takes the listed settings from its second record and everything else,
    // ha_url included, from its first.
    EXPECT_EQ(with_dialog_keys(a, b, expected).db_ceil, -5);
    EXPECT_EQ(with_dialog_keys(a, b, expected).ha_url, a.ha_url);
}

// Each setting is the same one whether the stored record or the shown values
// are compared: a record that differs in one setting shows differently in that
// setting alone, and taking that setting over takes over its shown value.
TEST(SavedSettings, ShownValuesDifferInTheSameSettingAsTheRecord) {
    Config a = config_default();
    a.fft_input = {"A", 0};
    a.loudness_input = {"", 1};
    Config b = a;
    b.fft_input = {"B", 3};
    b.loudness_input = {"A", 2};
    b.fft_size = 4096;
    b.audio_buffer = 2048;
    b.fft_overlap = 8;
    b.db_floor = -100, b.db_ceil = -20;
    b.min_freq = 40, b.max_freq = 16000;
    b.freq_scale = "mel", b.colormap = "heat";
    b.frame_rate = 25;
    b.show_fft = !a.show_fft, b.show_meters = !a.show_meters;
    b.input_leds.pop_back();
    b.dba_cal = 3, b.dba_min = -80, b.dba_max = 10;
    b.lufs_target = -16, b.lufs_tolerance = 2, b.lufs_transition = 6, b.lufs_window_secs = 60;
    // b differs from a in every dialog setting, and that must hold before single keys are tried
    // one by one.
    ASSERT_TRUE(dialog_keys_changed(a, b).all());

    const DialogSettings shown_a = dialog_settings_from_config(a, kDevices);
    // For each key alone, the merged record differs from a only in that key, and its dialog view
    // differs from a's only there. Merging the two views by that key gives the new view. Merging
    // by every other key gives a's view back, because the views agree everywhere else.
    for (size_t k = 0; k < kDialogKeyCount; ++k) {
        SCOPED_TRACE(k);
        const DialogKeys key = DialogKeys().set(k);
        const Config one = with_dialog_keys(a, b, key);
        EXPECT_EQ(dialog_keys_changed(a, one), key);
        const DialogSettings shown_one = dialog_settings_from_config(one, kDevices);
        EXPECT_EQ(dialog_settings_differing(shown_a, shown_one), key);
        EXPECT_EQ(with_dialog_settings(shown_a, shown_one, key), shown_one);
        EXPECT_EQ(with_dialog_settings(shown_a, shown_one, ~key), shown_a);
    }
}

TEST(SavedSettings, RestartRelevantKeys) {
    Config a = config_default();
    Config b = a;
    b.frame_rate = 60;
    b.db_floor = -80;
    // frame_rate and db_floor take effect while running; the audio buffer and the loudness channel
    // need a restart.
    EXPECT_FALSE(needs_restart(a, b));
    b.audio_buffer = 2048;
    EXPECT_TRUE(needs_restart(a, b));
    // c starts again from a, so only the channel differs.
    Config c = a;
    c.loudness_input.channel = 0;
    EXPECT_TRUE(needs_restart(a, c));
}

TEST(SavedSettings, FilledFromConfig) {
    Config config = config_default();
    // The tiles are not sorted by index and use three color forms: uppercase with '#', bare hex,
    // and short "#fff".
    config.input_leds = {{3, "#ABCDEF", "x"}, {0, "3882f6", "y"}, {1, "#fff", "z"}};
    config.loudness_input.device = "B";
    DialogSettings dialog = dialog_settings_from_config(config, kDevices);
    // "B" is the second device, shown at index 2 after the no-device entry.
    EXPECT_EQ(dialog.loudness_device_index, 2);
    EXPECT_EQ(dialog.fft_size_text, "2048");
    ASSERT_EQ(dialog.tiles.size(), 3u);
    // Tiles keep their stored order. Bare hex parses like the '#' form, and "#fff" falls back to
    // the gray 0x888888.
    EXPECT_EQ(dialog.tiles[0].rgb, 0xabcdefu);
    EXPECT_EQ(dialog.tiles[1].rgb, 0x3882f6u);
    EXPECT_EQ(dialog.tiles[2].rgb, 0x888888u);
}
