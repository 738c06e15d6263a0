/*
 * Runs the Allgemein, Eingänge and ALSA tabs against the program's real AppWindow. The settings
 * callbacks and device handlers are registered on it as start-up does, with the configuration
 * saved to a file in a temporary directory. WindowTab owns that setup. Tests click items and
 * compare the window's properties, the in-memory configuration and the file on disk: edits stay in
 * the window until save_settings, while the ALSA card choice is written at once. ALSA tests put a
 * FakeMixer or an AlsaControlRig in place through MixerOverride, or skip when the machine has a
 * card.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QQmlEngine>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "alsa_control_rig.h"
#include "config/config.h"
#include "config/config_file.h"
#include "fake_mixer.h"
#include "main/app_window.h"
#include "main/device_handlers.h"
#include "main/logic/startup_logic.h"
#include "main/settings_callbacks.h"
#include "main/window_rows.h"
#include "mixer_override.h"
#include "state/shared_state.h"
#include "system/mixer.h"
#include "temp_dir.h"
#include "ui_harness.h"

// The three tabs over the program's own window object, filled and wired the
// way start-up does it, with the configuration file in a temporary directory
// and a sound system in memory where one is needed.
namespace {

// Three tiles with upper-case colours, the third of which (#ABCDEF) is outside the palette. After
// save_settings the Eingänge test expects the first two in lower case.
Config test_config() {
    Config config = config_default();
    config.ha_url.clear();
    config.input_leds = {{1, "#3882F6", "binary_sensor.studio_a"},
                         {4, "#E74C3C", "binary_sensor.studio_b"},
                         {3, "#ABCDEF", "binary_sensor.studio_c"}};
    sanitize_config(config);
    return config;
}

// Field order matters: dir_ exists before shared_ takes its file path, and ui_, declared last, is
// destroyed first, before the app_ its QML refers to.
class WindowTab {
  public:
    // The config is saved before anything else, so in_file has a file to read. The palette rows,
    // callbacks and device handlers are all in place before the QML is built.
    WindowTab(const char* tab_type, Config config = test_config()) {
        shared_ = std::make_shared<SharedState>(dir_.file("kestrolux.json"), config,
                                                std::vector<std::string>{"Mic A"});
        EXPECT_TRUE(save_config(config, shared_->config_path).ok());
        app_.tile_palette()->set_rows(color_rows(tile_palette_colors()));
        register_settings_callbacks(app_, shared_);
        app_.set_alsa_available(true);
        register_device_handlers(app_, shared_);
        app_.set_version_text(QString::fromLatin1(kVersionText));
        app_.set_update_enabled(false);

        // CppOwnership stops the QML engine from deleting app_, which is a plain member of this
        // object.
        QQmlEngine::setObjectOwnership(&app_, QQmlEngine::CppOwnership);
        // The tab sits in a Loader that stays inactive while app is null, so it is only built once
        // the AppWindow is set.
        ui_ = std::make_unique<UiTestWindow>(qml_with_imports("import Kestrolux.Settings\n" +
                                                              QByteArray(R"qml(
Item {
    id: host
    property QtObject app: null
    Loader {
        objectName: "slot"
        x: 16
        width: host.width - 32
        active: host.app !== null
        sourceComponent: )qml") + tab_type + R"qml( { objectName: "tab"; app: host.app }
    }
}
)qml"));
        // Setting app activates the Loader, and settle lets the tab appear before any test
        // searches for it.
        ui_->write("app", QVariant::fromValue(static_cast<QObject*>(&app_)));
        ui_->settle();
    }

    AppWindow& app() { return app_; }
    UiTestWindow& ui() { return *ui_; }
    QQuickItem* tab() { return ui_->find("tab"); }
    QQuickItem* in_tab(const char* name) { return ui_->find(tab(), name); }
    // Settling after the click makes the bindings the handlers drive current before the next
    // check.
    void click(QQuickItem* under, const char* name) {
        ui_->click(ui_->find(under, name));
        ui_->settle();
    }
    // Returns a copy of the in-memory config, taken through its lock.
    Config stored() { return *shared_->config.lock(); }
    // Reads and parses the file anew on each call. A parse failure fails the test and yields a
    // default Config, so later comparisons fail instead of crashing.
    Config in_file() {
        std::ifstream file(shared_->config_path);
        std::stringstream text;
        text << file.rdbuf();
        auto loaded = config_deserialize(text.str());
        EXPECT_TRUE(loaded.ok()) << shared_->config_path;
        return loaded.ok() ? loaded.value() : Config{};
    }

  private:
    TempDir dir_;
    SharedStatePtr shared_;
    AppWindow app_;
    std::unique_ptr<UiTestWindow> ui_;
};

// A missing item gives an empty string, so a failed lookup turns into a failed comparison.
std::string text_of(QQuickItem* item) {
    return item ? item->property("text").toString().toStdString() : std::string();
}

// The capture-control row whose name text is `label`; fails the test when
// there is not exactly one.
QQuickItem* control_row(WindowTab& t, const std::string& label) {
    QQuickItem* found = nullptr;
    for (QQuickItem* row : t.ui().find_all(t.tab(), "capture_control_row")) {
        if (text_of(t.ui().find(row, "name")) != label) continue;
        EXPECT_EQ(found, nullptr) << "two rows named " << label;
        found = row;
    }
    EXPECT_NE(found, nullptr) << "no row named " << label;
    return found;
}

// Volume text of the single row with that label, or empty when the row is missing.
std::string volume_of(WindowTab& t, const std::string& label) {
    QQuickItem* row = control_row(t, label);
    return row ? text_of(t.ui().find(row, "volume_text")) : std::string();
}

void press(WindowTab& t, const std::string& label, const char* button) {
    // Clicks `button` in the named row, and does nothing when the row lookup has already failed.
    if (QQuickItem* row = control_row(t, label)) t.click(t.ui().find(row, button), "touch");
}
QString fill_of(QQuickItem* item) { return item->property("color").value<QColor>().name(); }

}  // namespace

// The frame-rate minus and the two toggles change only AppWindow properties. The stored config
// keeps its values until save_settings, after which the file holds all three edits.
TEST(WindowTabs, AllgemeinEditsOnlyTheWindowUntilSaved) {
    WindowTab t("AllgemeinTab");
    ASSERT_NE(t.tab(), nullptr);
    // With updates disabled the tab has no update section and is 272 high.
    EXPECT_EQ(t.tab()->height(), 272);
    EXPECT_TRUE(t.ui().find_all(t.tab(), "update_section").empty());
    EXPECT_EQ(text_of(t.in_tab("version_value")), kVersionText);

    const Config before = t.stored();
    t.click(t.in_tab("frame_rate_row"), "minus_touch");
    t.click(t.in_tab("show_fft_row"), "touch");
    t.click(t.in_tab("show_meters_row"), "touch");
    EXPECT_EQ(t.app().frame_rate_value(), before.frame_rate - 5);
    EXPECT_EQ(t.app().show_fft_setting(), !before.show_fft);
    EXPECT_EQ(t.stored().frame_rate, before.frame_rate);
    EXPECT_EQ(t.stored().show_fft, before.show_fft);

    t.app().save_settings();
    EXPECT_EQ(t.in_file().frame_rate, before.frame_rate - 5);
    EXPECT_EQ(t.in_file().show_fft, !before.show_fft);
    EXPECT_EQ(t.in_file().show_meters, !before.show_meters);
}

// Moves and recolouring change only the window's tile rows; the stored input_leds equal
// test_config() until save_settings. Saving writes the new order 4, 3, 1 with lower-case colours.
TEST(WindowTabs, EingaengeReordersAndRecoloursThenSaveWritesLowerCase) {
    WindowTab t("EingaengeTab");
    auto rows = t.ui().find_all(t.tab(), "tile_row");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(text_of(t.ui().find(rows[2], "label")), "Nr 3   \u00b7   binary_sensor.studio_c");

    t.click(t.ui().find(rows[0], "move_down"), "touch");  // b, a, c
    t.click(t.ui().find(rows[2], "move_up"), "touch");    // b, c, a
    t.click(t.ui().find(rows[0], "move_up"), "touch");    // first row: nothing
    t.click(t.ui().find(rows[2], "move_down"), "touch");  // last row: nothing
    // All the moves keep the same row items.
    EXPECT_EQ(t.ui().find_all(t.tab(), "tile_row"), rows);
    const auto swatches = t.ui().find_all(rows[1], "swatch");
    ASSERT_EQ(swatches.size(), 8u);
    // Swatch 5 is on the middle row, which holds tile 3 after the moves.
    t.ui().click(t.ui().find(swatches[5], "touch"));
    t.ui().settle();
    EXPECT_EQ(fill_of(t.ui().find(rows[1], "indicator")), "#1abc9c");
    EXPECT_EQ(text_of(t.ui().find(rows[1], "label")), "Nr 3   \u00b7   binary_sensor.studio_c");
    // Nothing is stored before "Speichern".
    EXPECT_EQ(t.stored().input_leds, test_config().input_leds);

    t.app().save_settings();
    const std::vector<InputLedCfg> expected = {{4, "#e74c3c", "binary_sensor.studio_b"},
                                               {3, "#1abc9c", "binary_sensor.studio_c"},
                                               {1, "#3882f6", "binary_sensor.studio_a"}};
    EXPECT_EQ(t.stored().input_leds, expected);
    EXPECT_EQ(t.in_file().input_leds, expected);
}

// Runs only without a sound card. The arrows and refresh must leave index 0, the placeholder and
// the stored alsa_card unchanged.
TEST(WindowTabs, AlsaWithoutSoundCard) {
    if (!list_alsa_cards(*current_mixer_backend()).empty())
        GTEST_SKIP() << "this machine has a sound card";
    WindowTab t("AlsaTab");
    EXPECT_EQ(text_of(t.in_tab("card_name")), "(keine Karte)");
    EXPECT_FALSE(t.ui().find_all(t.tab(), "no_controls_notice").empty());
    const Config before = t.in_file();
    t.click(t.in_tab("next_card"), "touch");
    t.click(t.in_tab("previous_card"), "touch");
    t.click(t.in_tab("refresh_button"), "touch");
    EXPECT_EQ(t.app().alsa_card_index(), 0);
    EXPECT_EQ(text_of(t.in_tab("card_name")), "(keine Karte)");
    EXPECT_EQ(t.in_file().alsa_card, before.alsa_card);
}

// hw:2 has a switched Capture at 98 with its switch on and a switchless Mic Boost at 3. hw:5 has
// Line with its switch off. With alsa_card -1 the tab starts on the first card.
TEST(WindowTabs, AlsaOverAFakeMixer) {
    FakeCard usb{2, "USB Mic", "", {}};
    usb.elements.push_back(FakeElement{"Capture", {0, 100}, 98, true, true, ""});
    usb.elements.push_back(FakeElement{"Mic Boost", {0, 100}, 3, false, true, ""});
    FakeCard line{5, "Line In", "", {}};
    line.elements.push_back(FakeElement{"Line", {0, 100}, 40, true, false, ""});
    auto mixer = std::make_shared<FakeMixer>(std::vector<FakeCard>{usb, line});
    MixerOverride use(mixer);

    Config config = test_config();
    config.alsa_card = -1;
    WindowTab t("AlsaTab", config);
    EXPECT_EQ(text_of(t.in_tab("card_name")), "USB Mic (hw:2)");
    auto rows = t.ui().find_all(t.tab(), "capture_control_row");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(text_of(t.ui().find(rows[0], "volume_text")), "98%");
    EXPECT_TRUE(t.ui().find_all(rows[1], "mute_toggle").empty());

    // The handler keeps the volume within 0 to 100.
    t.click(t.ui().find(rows[0], "volume_up"), "touch");  // 103
    EXPECT_EQ(text_of(t.ui().find(rows[0], "volume_text")), "100%");
    t.click(t.ui().find(rows[0], "volume_up"), "touch");  // 105
    EXPECT_EQ(text_of(t.ui().find(rows[0], "volume_text")), "100%");
    // Mic Boost at 3 − 5 = −2 is held at 0, and one press up then gives 5.
    t.click(t.ui().find(rows[1], "volume_down"), "touch");  // -2
    EXPECT_EQ(text_of(t.ui().find(rows[1], "volume_text")), "0%");
    t.click(t.ui().find(rows[1], "volume_up"), "touch");
    EXPECT_EQ(text_of(t.ui().find(rows[1], "volume_text")), "5%");

    QQuickItem* toggle = t.ui().find(rows[0], "mute_toggle");
    EXPECT_EQ(text_of(t.ui().find(toggle, "label")), "an");
    EXPECT_EQ(fill_of(toggle), "#2f333c");
    t.click(toggle, "touch");
    toggle = t.ui().find(rows[0], "mute_toggle");
    EXPECT_EQ(text_of(t.ui().find(toggle, "label")), "stumm");
    EXPECT_EQ(fill_of(toggle), "#7c2d12");
    // The toggle is looked up again after the click. The fake element's switch is off afterwards.
    EXPECT_EQ(mixer->cards()[0].elements[0].switch_on, std::optional<bool>(false));

    // The card choice is stored at once, without "Speichern".
    t.click(t.in_tab("next_card"), "touch");
    EXPECT_EQ(t.app().alsa_card_index(), 1);
    EXPECT_EQ(text_of(t.in_tab("card_name")), "Line In (hw:5)");
    EXPECT_EQ(t.stored().alsa_card, 5);
    EXPECT_EQ(t.in_file().alsa_card, 5);
    rows = t.ui().find_all(t.tab(), "capture_control_row");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(text_of(t.ui().find(rows[0], "name")), "Line");
    EXPECT_EQ(text_of(t.ui().find(t.ui().find(rows[0], "mute_toggle"), "label")), "stumm");
    t.click(t.in_tab("next_card"), "touch");  // the last card: nothing
    EXPECT_EQ(t.app().alsa_card_index(), 1);
    t.click(t.in_tab("previous_card"), "touch");
    // Stepping back stores the card number 2, not the list index 0.
    EXPECT_EQ(t.in_file().alsa_card, 2);
    EXPECT_EQ(text_of(t.in_tab("card_name")), "USB Mic (hw:2)");
}

TEST(WindowTabs, AlsaVolumeButtonsMoveCoarseControlsUntilTheirEnds) {
    // Each control starts at the bottom of its range; alsa-lib reads and writes them.
    RigCard card{0, "Coarse Card", {}};
    card.controls = {{"Line Boost Capture Volume", 0, false, 0, 1, {0}},
                     {"Mic Boost Capture Volume", 0, false, 0, 3, {0}},
                     {"Aux Capture Volume", 0, false, 0, 10, {0}},
                     {"Capture Volume", 0, false, 0, 31, {0, 0}},
                     {"Line Capture Volume", 0, false, -20, 20, {-20}}};
    AlsaControlRig rig({card});
    MixerOverride use(rig.mixer());
    WindowTab t("AlsaTab");
    // Rows are found by these names, e.g. "Aux" for the control "Aux Capture Volume".
    for (const std::string name : {"Line Boost", "Mic Boost", "Aux", "Capture", "Line"}) {
        SCOPED_TRACE(name);
        for (const char* button : {"volume_up", "volume_down"}) {
            const std::string end = button == std::string("volume_up") ? "100%" : "0%";
            // At most 40 presses are allowed, and each must change the shown text, so a step too
            // small for a coarse range fails at once instead of looping.
            for (int presses = 0; volume_of(t, name) != end; ++presses) {
                ASSERT_LT(presses, 41) << button << " stuck at " << volume_of(t, name);
                const std::string before = volume_of(t, name);
                press(t, name, button);
                ASSERT_NE(volume_of(t, name), before) << button;
            }
            press(t, name, button);  // at the end of the range it stays
            EXPECT_EQ(volume_of(t, name), end) << button;
        }
    }
}

// dual_capture_card has two "Capture Volume" controls, shown as "Capture" at 52 % and "Capture 2"
// at 0 %. Each row must write only its own control index.
TEST(WindowTabs, AlsaControlsOfTheSameNameAreEditedApart) {
    AlsaControlRig rig({dual_capture_card()});
    MixerOverride use(rig.mixer());
    WindowTab t("AlsaTab");
    EXPECT_EQ(volume_of(t, "Capture"), "52%");
    EXPECT_EQ(volume_of(t, "Capture 2"), "0%");

    press(t, "Capture 2", "volume_up");
    t.click(t.ui().find(control_row(t, "Capture 2"), "mute_toggle"), "touch");
    // One press up on Capture 2 moves both channels of index 1 from 0 to 2, and its toggle clears
    // both switch channels of index 1. Index 0 keeps 16 with its switch on.
    EXPECT_EQ(rig.values(0, "Capture Volume", 1), (std::vector<long>{2, 2}));
    EXPECT_EQ(rig.values(0, "Capture Switch", 1), (std::vector<long>{0, 0}));
    EXPECT_EQ(rig.values(0, "Capture Volume", 0), (std::vector<long>{16, 16}));
    EXPECT_EQ(rig.values(0, "Capture Switch", 0), (std::vector<long>{1, 1}));

    press(t, "Capture", "volume_down");
    // One press down on Capture moves index 0 from 16 to 15, shown as 52 % to 48 %, while index 1
    // stays at 2, shown as 6 %.
    EXPECT_EQ(rig.values(0, "Capture Volume", 0), (std::vector<long>{15, 15}));
    EXPECT_EQ(rig.values(0, "Capture Volume", 1), (std::vector<long>{2, 2}));
    EXPECT_EQ(volume_of(t, "Capture"), "48%");
    EXPECT_EQ(volume_of(t, "Capture 2"), "6%");
    QQuickItem* second_toggle = t.ui().find(control_row(t, "Capture 2"), "mute_toggle");
    EXPECT_EQ(text_of(t.ui().find(second_toggle, "label")), "stumm");
    QQuickItem* first_toggle = t.ui().find(control_row(t, "Capture"), "mute_toggle");
    EXPECT_EQ(text_of(t.ui().find(first_toggle, "label")), "an");
}
