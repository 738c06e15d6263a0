/*
 * Checks that every visible text item of the main screen and the settings dialog has the pixel
 * size, weight, font family and colour given by exactly one row of a style table. fill_window
 * first makes every optional part visible and fills every list. The test then steps through the
 * settings tabs, settling the window before each pass. On each pass it matches the objectName path
 * of each text item against patterns built from the rows' handles. Items seen on an earlier pass
 * are skipped. At the end every row must have matched at least one text, so rows that no longer
 * describe anything fail as well.
 */
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <algorithm>
#include <string>
#include <vector>

#include "config/config.h"
#include "main/app_window.h"
#include "main/logic/startup_logic.h"
#include "main/settings_fill.h"
#include "main/window_rows.h"
#include "ui_harness.h"

// Imports the statically linked QML plugins so that the window and dialog modules can be resolved
// when the window is created.
Q_IMPORT_QML_PLUGIN(Kestrolux_AppWindowPlugin)
Q_IMPORT_QML_PLUGIN(Kestrolux_SettingsPlugin)

// The font and colour of every text of the main screen and the settings
// dialog. A row names its text items by the tail of their objectName path,
// where '*' stands for any part of one name. The table is complete: a visible
// text that no row or two rows describe fails too, so a new text comes with
// its row.
namespace {

// what is the label used in failure messages. handle is the objectName path tail that
// handle_pattern turns into a regex. colour is any string QColor accepts, compared including
// alpha.
struct TextStyle {
    const char* what;
    const char* handle;
    int pixel_size;
    bool bold;
    const char* colour;
};

// The row order gives each row its index in the match counts. Handles must never overlap on a real
// text item, because a text matched by two rows fails.
const TextStyle kTextStyles[] = {
    // The reusable components, wherever they are placed. InputStrip and
    // ToggleSwitch have no text.
    {"AxisScale label", "label_*", 10, false, "#9aa2b0"},
    {"LevelValueRow caption", "row_*/caption", 15, false, "#9aa2b0"},
    {"LevelValueRow value", "row_*/value", 15, false, "#eef1f5"},
    {"MeterBar caption", "bar_*/caption", 11, false, "#9aa2b0"},
    {"MeterBar scale label", "label_column/scale_label_*", 10, false, "#9aa2b0"},
    {"TabButton label", "tab_*/label", 16, false, "#ffffff"},
    {"DialogButton label", "*_button/label", 16, false, "#ffffff"},
    {"OptionSelector label", "option_*/label", 14, false, "#eef1f5"},
    {"NumberSetting minus", "minus_label", 26, false, "#ffffff"},
    {"NumberSetting value", "value_label", 17, false, "#eef1f5"},
    {"NumberSetting plus", "plus_label", 26, false, "#ffffff"},
    {"DeviceSelector left arrow", "left_label", 18, false, "#ffffff"},
    {"DeviceSelector name", "name_label", 14, false, "#eef1f5"},
    {"DeviceSelector right arrow", "right_label", 18, false, "#ffffff"},
    // Main screen.
    {"spectrogram caption", "spectrogram_caption", 14, false, "#7fd9e6"},
    {"live FFT caption", "live_fft_caption_text", 14, false, "#7fd9e6"},
    {"gear glyph", "gear_glyph", 22, false, "#ffffff"},
    {"status banner", "status_text", 14, true, "#ffffff"},
    {"level panel heading", "level_heading", 18, false, "#ffffff"},
    {"long-term value", "long_term_value", 26, true, "#ffffff"},
    {"long-term caption", "long_term_caption", 11, false, "#f0f2f6"},
    {"settings hint", "config_hint", 12, false, "#6b7280"},
    // Settings dialog frame.
    {"dialog title", "tab_row/title", 22, false, "#ffffff"},
    {"status line", "status_line", 14, false, "#f1c40f"},
    {"restart notice", "restart_notice/message", 13, false, "#f1c40f"},
    {"confirmation question", "question", 18, false, "#ffffff"},
    // Settings tabs.
    {"row label of Frequenz, Audio, Pegel", "*_tab/label", 15, false, "#cdd3dd"},
    {"row label of Allgemein", "allgemein_tab/*_row/label", 15, false, "#cdd3dd"},
    {"row label of the update section", "update_section/label", 15, false, "#cdd3dd"},
    {"version", "version_value", 16, false, "#eef1f5"},
    {"update status", "update_status_text", 13, false, "#7fd9e6"},
    {"no tiles notice", "no_tiles_notice", 15, false, "#9aa2b0"},
    {"tile label", "tile_row/line1/label", 14, false, "#cdd3dd"},
    {"tile move arrow", "move_*/glyph", 18, false, "#ffffff"},
    {"card label", "card_label", 15, false, "#cdd3dd"},
    {"card arrow", "*_card/glyph", 18, false, "#ffffff"},
    {"card name", "card_name", 14, false, "#eef1f5"},
    {"no controls notice", "no_controls_notice", 15, false, "#9aa2b0"},
    {"capture control name", "capture_control_row/name", 15, false, "#cdd3dd"},
    {"capture volume step", "volume_*/glyph", 26, false, "#ffffff"},
    {"capture volume", "volume_text", 17, false, "#eef1f5"},
    {"capture mute toggle", "mute_toggle/label", 15, false, "#ffffff"},
};

// '*' matches within one name; the handle must end the path at a name boundary.
QRegularExpression handle_pattern(const char* handle) {
    QString body = QRegularExpression::escape(QString::fromLatin1(handle));
    body.replace(QStringLiteral("\\*"), QStringLiteral("[^/]*"));
    return QRegularExpression(QStringLiteral("(?:^|/)") + body + QStringLiteral("$"));
}

// Everything shown at once: main screen with its optional parts, the dialog
// with the restart notice and the confirmation over it, every list filled.
void fill_window(AppWindow& app) {
    // With ha_url cleared and exactly one tile, the tile list is not empty, so tile rows show.
    // Sanitizing first keeps the filled values within the rules the dialog expects.
    Config config = config_default();
    config.ha_url.clear();
    config.input_leds = {{1, "#3882F6", "binary_sensor.studio_a"}};
    sanitize_config(config);
    fill_settings_properties(app, config, {"Mic A"});
    app.tile_palette()->set_rows(color_rows(tile_palette_colors()));
    app.set_config_hint(qt_text(settings_hint("192.168.1.20", 8080, false)));
    app.set_version_text(QString::fromLatin1(kVersionText));
    app.set_status_text(QStringLiteral("Audio-Gerät getrennt"));
    app.set_long_term_text(QStringLiteral("-23.0"));
    app.set_long_term_caption(QStringLiteral("Langzeit 20 s"));
    app.freq_labels()->set_rows({{QStringLiteral("100"), 0.1f}, {QStringLiteral("1k"), 0.5f}});
    app.lufs_scale_labels()->set_rows({{QStringLiteral("0"), 1.0f}, {QStringLiteral("-40"), 0.0f}});
    app.dba_scale_labels()->set_rows({{QStringLiteral("100"), 1.0f}, {QStringLiteral("30"), 0.0f}});
    app.tile_lamps()->set_rows({{true, QColor("#3882f6")}});
    app.set_inputs_visible(true);
    app.set_alsa_available(true);
    app.alsa_cards()->set_rows({{QStringLiteral("USB Audio (hw:1)")}});
    app.capture_controls()->set_rows(
        {{QStringLiteral("Mic"), 40, true, false, 0, QStringLiteral("Mic")}});
    app.set_update_enabled(true);
    app.set_update_available(true);
    app.set_update_status(QStringLiteral("Neue Version verfügbar."));
    app.set_settings_status(QStringLiteral("Gespeichert."));
    app.set_restart_notice_visible(true);
    app.set_pending_power_action(1);
    app.set_settings_open(true);
}

// Runs three rounds because items created or resized during one pass may only get their layout on
// the next. grabWindow renders the window, which forces pending polish.
void settle(QQuickWindow* window) {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        window->grabWindow();  // polishes and lays out
    }
}

}  // namespace

TEST(TextStyles, EveryTextHasTheSizeWeightAndColourOfItsRow) {
    AppWindow app;
    fill_window(app);
    ASSERT_TRUE(app.create_window().ok());
    QQuickWindow* window = app.window();
    // The window size is fixed so that the same texts are laid out and counted on every run.
    window->resize(kUiTestWindowWidth, kUiTestWindowHeight);
    window->show();

    std::vector<QRegularExpression> patterns;
    for (const TextStyle& style : kTextStyles) patterns.push_back(handle_pattern(style.handle));
    // Counts how many texts each row matched, indexed like kTextStyles, for the final check that
    // every row was used.
    std::vector<int> uses(std::size(kTextStyles), 0);
    // No text may set its own font family; each one must use whatever family the application
    // defaults to.
    const std::string default_family = QGuiApplication::font().family().toStdString();
    // Texts that stay while the tab changes are checked once.
    std::vector<QPointer<QQuickItem>> checked;

    auto check_all_texts = [&] {
        settle(window);
        for (QQuickItem* text : text_items(window->contentItem())) {
            if (std::find(checked.begin(), checked.end(), text) != checked.end()) continue;
            checked.emplace_back(text);
            const QString path = object_name_path(text);
            SCOPED_TRACE(path.toStdString());
            std::vector<size_t> rows;
            for (size_t i = 0; i < patterns.size(); ++i) {
                if (patterns[i].match(path).hasMatch()) rows.push_back(i);
            }
            // No matching row, or two or more, counts as a failure and the text is not counted for
            // any row.
            if (rows.size() != 1) {
                ADD_FAILURE() << rows.size() << " rows describe this text";
                continue;
            }
            const TextStyle& style = kTextStyles[rows.front()];
            ++uses[rows.front()];
            const QFont font = text->property("font").value<QFont>();
            EXPECT_EQ(font.pixelSize(), style.pixel_size) << style.what;
            EXPECT_EQ(font.weight(), style.bold ? QFont::Bold : QFont::Normal) << style.what;
            EXPECT_EQ(font.family().toStdString(), default_family) << style.what;
            const QColor colour = text->property("color").value<QColor>();
            // Both colours are compared as #AARRGGBB strings, so a difference in alpha alone fails
            // too.
            EXPECT_EQ(colour.name(QColor::HexArgb).toStdString(),
                      QColor(style.colour).name(QColor::HexArgb).toStdString())
                << style.what;
        }
    };

    // Visits all six settings tabs, 0 to 5. Texts shared by several tabs are checked only on the
    // first tab where they appear.
    for (int tab = 0; tab <= 5; ++tab) {
        app.set_settings_tab(tab);
        check_all_texts();
    }
    // The notices that stand in for empty lists.
    app.tiles()->set_rows({});
    app.capture_controls()->set_rows({});
    // Only tabs 4 and 5 are visited again. The notice items that appear there are new, so they are
    // the ones checked on these passes.
    for (int tab : {4, 5}) {
        app.set_settings_tab(tab);
        check_all_texts();
    }

    // A row whose handle matched nothing on any pass fails, so the table cannot keep rows for
    // texts that are gone.
    for (size_t i = 0; i < uses.size(); ++i) {
        EXPECT_GT(uses[i], 0) << kTextStyles[i].what << " (" << kTextStyles[i].handle
                              << ") matched no text";
    }
}
