/*
 * Checks the settings dialog's three table-driven tabs against a per-tab row table: geometry,
 * label styling, control ranges, and that values move between window properties and controls in
 * both directions. tab_specs drives the first test. probe_value and control_value_property pick,
 * for each row kind, what to write to the window and which control property should echo it.
 * ClickCase rows feed a second table-driven test that seeds a start value, presses one touch area
 * and checks the result. Further tests cover rounding under a German locale, unmatched options,
 * edits across tab switches and reopening, the restart notice after saving, and the pixel layout
 * of option buttons.
 */
#include <gtest/gtest.h>

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "dialog_fixture.h"

namespace {

// Marks a row as having no numeric range. Rows are tested with std::isnan because NaN never
// compares equal, so the range checks run only for rows that set a minimum.
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

// One expected row: the label text, the QML type name of its control, the window property it is
// bound to, and, depending on kind, either the option list or the numeric range with decimals and
// unit suffix.
struct RowSpec {
    const char* label;
    const char* kind;  // NumberSetting, OptionSelector or DeviceSelector
    const char* property;
    QStringList options;
    // Selector rows leave these as kNone. A NumberSetting entry fills all three in order, as in
    // {10, 2000, 10} for minimum, maximum and step.
    double minimum = kNone, maximum = kNone, step = kNone;
    int decimals = 0;
    const char* unit = "";
};

// One tab: the objectName of the button that selects it, the objectName of the tab item, and its
// rows from top to bottom.
struct TabSpec {
    const char* button;
    const char* tab;
    std::vector<RowSpec> rows;
};

// Built on first call and returned by reference, so the row data lives for the whole test run. Row
// order must match the on-screen order because the tests index rows by position.
const std::vector<TabSpec>& tab_specs() {
    static const std::vector<TabSpec> specs = {
        {"tab_frequenz",
         "frequenz_tab",
         {
             {"Frequenzachse", "OptionSelector", "freq_scale_choice", {"log", "linear", "mel"}},
             {"Colormap",
              "OptionSelector",
              "colormap_choice",
              {"inferno", "magma", "heat", "grayscale"}},
             {"Min-Frequenz", "NumberSetting", "min_freq_value", {}, 10, 2000, 10, 0, " Hz"},
             {"Max-Frequenz", "NumberSetting", "max_freq_value", {}, 1000, 24000, 500, 0, " Hz"},
             {"dB Boden", "NumberSetting", "db_floor_value", {}, -120, -10, 5},
             {"dB Decke", "NumberSetting", "db_ceil_value", {}, -60, 0, 5},
         }},
        {"tab_audio",
         "audio_tab",
         {
             {"FFT-Gerät", "DeviceSelector", "fft_device_index", {}},
             {"FFT-Kanal", "NumberSetting", "fft_channel", {}, 0, 16, 1},
             {"Loudness-Gerät", "DeviceSelector", "loudness_device_index", {}},
             {"Loudness-Kanal", "NumberSetting", "loudness_channel", {}, 0, 16, 1},
             {"FFT-Größe", "OptionSelector", "fft_size_text", {"512", "1024", "2048", "4096"}},
             {"FFT-Overlap", "NumberSetting", "fft_overlap_value", {}, 1, 8, 1},
             {"Audio-Puffer",
              "OptionSelector",
              "audio_buffer_text",
              {"256", "512", "1024", "2048", "4096"}},
         }},
        {"tab_pegel",
         "pegel_tab",
         {
             {"dB(A) Kalibrierung", "NumberSetting", "dba_cal_value", {}, -60, 60, 1},
             {"dB(A) Skala min", "NumberSetting", "dba_min_value", {}, -120, 0, 5},
             {"dB(A) Skala max", "NumberSetting", "dba_max_value", {}, -60, 40, 5},
             {"LUFS-Ziel", "NumberSetting", "lufs_target_value", {}, -60, 0, 1},
             {"LUFS-Toleranz", "NumberSetting", "lufs_tolerance_value", {}, 0.5, 20, 0.5, 1},
             {"LUFS-Übergang", "NumberSetting", "lufs_transition_value", {}, 1, 40, 1},
             {"LUFS-Fenster", "NumberSetting", "lufs_window_value", {}, 1, 120, 5, 0, " s"},
         }},
    };
    return specs;
}

// A value the row's control must show once the window property holds it.
QVariant probe_value(const RowSpec& row) {
    // Index 2 is within the three device entries the click cases use: "(Standard)", "Mic A" and
    // "Mic B".
    if (row.kind == std::string("DeviceSelector")) return 2;
    // Every selector row in tab_specs has a non-empty options list, so back() is defined.
    if (row.kind == std::string("OptionSelector")) return row.options.back();
    // One step above the minimum stays in range for every numeric row. For example, min_freq_value
    // gives 10 + 10 = 20 and lufs_tolerance_value gives 0.5 + 0.5 = 1.
    return row.minimum + row.step;
}

// DeviceSelector exposes its selection as current_index; the other two kinds use value.
const char* control_value_property(const RowSpec& row) {
    if (row.kind == std::string("DeviceSelector")) return "current_index";
    return "value";
}

TEST(SettingsTabs, RowsMatchTheirTableAndFollowTheWindowProperty) {
    DialogFixture f;
    f.open();
    for (const TabSpec& spec : tab_specs()) {
        SCOPED_TRACE(spec.tab);
        // Each tab is selected with its button before its item is looked up and measured.
        f.click(spec.button);
        QQuickItem* tab = f.find(spec.tab);
        ASSERT_NE(tab, nullptr);
        const std::vector<TabRow> rows = tab_rows(tab);
        // The count is asserted so the indexed loop below never reads past either vector.
        ASSERT_EQ(rows.size(), spec.rows.size());
        const int n = static_cast<int>(rows.size());
        // Rows are 48 high with 8 between them. Six rows give 6·48 + 5·8 = 328 and seven give 384.
        EXPECT_EQ(f.ui().rect_in_window(tab), QRectF(16, 72, 992, n * 48 + (n - 1) * 8));
        for (size_t k = 0; k < rows.size(); ++k) {
            const RowSpec& want = spec.rows[k];
            const TabRow& got = rows[k];
            SCOPED_TRACE(want.label);
            ASSERT_NE(got.label, nullptr);
            ASSERT_NE(got.control, nullptr);
            EXPECT_EQ(text_of(got.label), QString::fromUtf8(want.label));
            EXPECT_EQ(qml_type_name(got.control), want.kind);

            // Row k at y 72 + 56 (k − 1): label 150 wide at x 16, control at 176.
            const double y = 72 + 56 * static_cast<double>(k);
            // Rows advance by 48 + 8 = 56. The control starts 160 right of the label, at 16 + 160
            // = 176, and takes the remaining 832 of the 992-wide tab.
            EXPECT_EQ(f.ui().rect_in_window(got.label), QRectF(16, y, 150, 48));
            EXPECT_EQ(f.ui().rect_in_window(got.control), QRectF(176, y, 832, 48));
            EXPECT_EQ(got.label->property("color").value<QColor>(), QColor("#cdd3dd"));
            EXPECT_EQ(got.label->property("font").value<QFont>().pixelSize(), 15);

            // Only rows that have an option list or a range check those properties; empty lists
            // and NaN minimums skip them.
            if (!want.options.isEmpty()) {
                EXPECT_EQ(got.control->property("options").toStringList(), want.options);
            }
            if (!std::isnan(want.minimum)) {
                EXPECT_FLOAT_EQ(got.control->property("minimum").toDouble(), want.minimum);
                EXPECT_FLOAT_EQ(got.control->property("maximum").toDouble(), want.maximum);
                EXPECT_FLOAT_EQ(got.control->property("step").toDouble(), want.step);
                EXPECT_EQ(got.control->property("decimals").toInt(), want.decimals);
                EXPECT_EQ(got.control->property("unit").toString(), QString::fromUtf8(want.unit));
            }

            // The window's value reaches the control.
            const QVariant probe = probe_value(want);
            // The value is written on the app object, and settle lets bindings propagate before
            // the control is read.
            f.app().setProperty(want.property, probe);
            f.ui().settle();
            // Comparing as strings lets an int or double control value match the same number
            // written through the probe.
            EXPECT_EQ(got.control->property(control_value_property(want)).toString(),
                      probe.toString());
        }
    }
}

// One press scenario: the tab and row, the window property seeded with start, the objectName of
// the touch area to press, the property value expected afterwards, and the text the control should
// then show.
struct ClickCase {
    const char* button;  // the tab
    int row;             // 0-based
    const char* property;
    QVariant start;
    const char* touch;  // objectName of the touch area inside the control
    QVariant expected;
    const char* shown;  // the value text afterwards, or null
};

TEST(SettingsTabs, ClicksChangeTheWindowPropertyAsWorkedOut) {
    // Numeric expectations follow new = clamp(value ± step). For example, 25 + 10 = 35, 2000 + 10
    // stays 2000, 30000 − 500 clamps to 24000, −200 + 5 clamps to −120, 0.2 − 0.5 clamps to 0.5,
    // and 116 + 5 clamps to 120. For lufs_target_value, −23.5 + 1 = −22.5 is shown as "-23".
    // Option touches store the pressed option's text even when the start value is not in the list.
    const ClickCase cases[] = {
        // Steps are taken from the value, not from a grid.
        {"tab_frequenz", 2, "min_freq_value", 25.0f, "plus_touch", 35.0f, "35 Hz"},
        {"tab_frequenz", 2, "min_freq_value", 25.0f, "minus_touch", 15.0f, "15 Hz"},
        {"tab_frequenz", 2, "min_freq_value", 2000.0f, "plus_touch", 2000.0f, "2000 Hz"},
        // Out of range: the first press pulls it in.
        {"tab_frequenz", 3, "max_freq_value", 30000.0f, "plus_touch", 24000.0f, "24000 Hz"},
        {"tab_frequenz", 3, "max_freq_value", 30000.0f, "minus_touch", 24000.0f, "24000 Hz"},
        {"tab_frequenz", 4, "db_floor_value", -200.0f, "plus_touch", -120.0f, "-120"},
        {"tab_frequenz", 0, "freq_scale_choice", "log", "option_2", "mel", nullptr},
        {"tab_pegel", 3, "lufs_target_value", -23.5f, "plus_touch", -22.5f, "-23"},
        {"tab_pegel", 4, "lufs_tolerance_value", 0.2f, "plus_touch", 0.7f, "0.7"},
        {"tab_pegel", 4, "lufs_tolerance_value", 0.2f, "minus_touch", 0.5f, "0.5"},
        {"tab_pegel", 4, "lufs_tolerance_value", 1.0f, "plus_touch", 1.5f, "1.5"},
        {"tab_pegel", 6, "lufs_window_value", 116.0f, "plus_touch", 120.0f, "120 s"},
        {"tab_pegel", 6, "lufs_window_value", 3.0f, "minus_touch", 1.0f, "1 s"},
        {"tab_pegel", 0, "dba_cal_value", 75.0f, "minus_touch", 60.0f, "60"},
        {"tab_audio", 1, "fft_channel", 20.0f, "minus_touch", 16.0f, "16"},
        {"tab_audio", 1, "fft_channel", 0.0f, "minus_touch", 0.0f, "0"},
        {"tab_audio", 5, "fft_overlap_value", 8.0f, "plus_touch", 8.0f, "8"},
        {"tab_audio", 4, "fft_size_text", "8192", "option_1", "1024", nullptr},
        {"tab_audio", 6, "audio_buffer_text", "1024", "option_0", "256", nullptr},
        // Device lists: "(Standard)", "Mic A", "Mic B"; no wrap-around.
        {"tab_audio", 0, "fft_device_index", 2, "right_touch", 2, "Mic B"},
        {"tab_audio", 0, "fft_device_index", 0, "left_touch", 0, "(Standard)"},
        {"tab_audio", 0, "fft_device_index", 1, "right_touch", 2, "Mic B"},
        {"tab_audio", 2, "loudness_device_index", 7, "right_touch", 7, "(Standard)"},
        {"tab_audio", 2, "loudness_device_index", 7, "left_touch", 6, "(Standard)"},
        {"tab_audio", 2, "loudness_device_index", -1, "right_touch", 0, "(Standard)"},
    };
    DialogFixture f;
    f.open();
    // One fixture serves every case, so each case seeds its own start value and does not depend on
    // the previous result.
    for (const ClickCase& c : cases) {
        SCOPED_TRACE(std::string(c.property) + " " + c.start.toString().toStdString() + " " +
                     c.touch);
        f.click(c.button);
        f.app().setProperty(c.property, c.start);
        f.ui().settle();
        // Derives the tab item's name from its button, e.g. tab_frequenz becomes frequenz_tab.
        QQuickItem* tab = f.find(QString(c.button).replace("tab_", "") + "_tab");
        const std::vector<TabRow> rows = tab_rows(tab);
        ASSERT_LT(static_cast<size_t>(c.row), rows.size());
        QQuickItem* control = rows[static_cast<size_t>(c.row)].control;
        QQuickItem* touch = find_item(control, c.touch);
        ASSERT_NE(touch, nullptr);
        f.click(touch);
        f.ui().settle();
        EXPECT_EQ(f.app().property(c.property), c.expected);
        if (c.shown) {
            QQuickItem* label = find_item(control, "value_label");
            // Controls without a value_label fall back to name_label. For the device cases, right
            // at the last index or past the end leaves the index as it is, left steps 7 down to 6,
            // −1 right becomes 0, and any index outside the list shows "(Standard)".
            if (label == nullptr) label = find_item(control, "name_label");
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(text_of(label), c.shown);
        }
    }
}

TEST(SettingsTabs, ShownTextsRoundHalfAwayFromZeroWithoutDecimalComma) {
    DialogFixture f;
    // German is set before open so formatting happens under a locale whose decimal separator is a
    // comma; the expected texts still use a dot.
    QLocale::setDefault(QLocale(QLocale::German));
    // Exact halves show rounding away from zero: −23.5 becomes −24 with no decimals, 1.25 becomes
    // 1.3 with one decimal, and 20.5 becomes 21 Hz.
    f.app().set_lufs_target_value(-23.5f);
    f.app().set_lufs_tolerance_value(1.25f);
    f.app().set_min_freq_value(20.5f);
    // The dialog opens directly on the pegel tab, so its rows are read without a click.
    f.app().set_settings_tab(2);
    f.open();
    const std::vector<TabRow> pegel = tab_rows(f.find("pegel_tab"));
    auto shown = [](const TabRow& row) { return text_of(find_item(row.control, "value_label")); };
    EXPECT_EQ(shown(pegel[3]), "-24");
    EXPECT_EQ(shown(pegel[4]), "1.3");
    f.click("tab_frequenz");
    EXPECT_EQ(shown(tab_rows(f.find("frequenz_tab"))[2]), "21 Hz");
    // Restores the C locale for later tests. It is always reached because the checks above are
    // EXPECT, not ASSERT.
    QLocale::setDefault(QLocale::c());
}

TEST(SettingsTabs, AnOptionOutsideTheListHighlightsNone) {
    DialogFixture f;
    // "gray" is not among the colormap options, so no option should carry the chosen colour.
    f.app().set_colormap_choice("gray");
    f.open();
    QQuickItem* selector = tab_rows(f.find("frequenz_tab"))[1].control;
    const QColor chosen("#2b6cb0");
    int highlighted = 0;
    for (QQuickItem* item : selector->childItems()) {
        if (item->objectName().startsWith("option_"))
            highlighted += item->property("color").value<QColor>() == chosen;
    }
    EXPECT_EQ(highlighted, 0);
    f.app().set_colormap_choice("heat");
    f.ui().settle();
    // heat is at index 2 of the colormap list, hence option_2.
    QQuickItem* heat = find_item(selector, "option_2");
    ASSERT_NE(heat, nullptr);
    EXPECT_EQ(heat->property("color").value<QColor>(), chosen);
}

TEST(SettingsTabs, EditsSurviveTabSwitchesAndReopening) {
    DialogFixture f;
    f.open();
    f.click("tab_pegel");
    QQuickItem* window_row = tab_rows(f.find("pegel_tab"))[6].control;
    f.click(find_item(window_row, "plus_touch"));
    // The unsaved value starts at 20, as the stored check below shows, so one plus press with step
    // 5 gives 25.
    EXPECT_FLOAT_EQ(f.app().lufs_window_value(), 25.0f);

    f.click("tab_audio");
    f.click("tab_pegel");
    EXPECT_EQ(tab_rows(f.find("pegel_tab"))[6].control->property("value").toDouble(), 25.0);
    f.close();
    // Reopening without saving still shows the edited window value, while the stored configuration
    // keeps 20.
    f.open();
    EXPECT_EQ(tab_rows(f.find("pegel_tab"))[6].control->property("value").toDouble(), 25.0);
    EXPECT_FLOAT_EQ(f.stored().lufs_window_secs, 20.0f);  // nothing saved
}

TEST(SettingsTabs, SavingANewFftSizeShowsTheRestartNotice) {
    DialogFixture f;
    // Opens directly on the audio tab.
    f.app().set_settings_tab(1);
    f.open();
    QQuickItem* sizes = tab_rows(f.find("audio_tab"))[4].control;
    // option_3 is "4096", the last of the four sizes.
    f.click(find_item(sizes, "option_3"));
    EXPECT_EQ(f.app().fft_size_text(), "4096");
    // The notice must not exist before saving; only save_button makes it appear.
    EXPECT_EQ(f.find("restart_notice"), nullptr);
    f.click("save_button");
    EXPECT_EQ(f.stored().fft_size, 4096u);
    EXPECT_NE(f.find("restart_notice"), nullptr);
    EXPECT_EQ(text_of(f.find("status_line")),
              "Gespeichert. Geräte-/FFT-Änderung wirkt erst nach Neustart.");
}

// The option buttons of a selector, in list order.
std::vector<QQuickItem*> option_buttons(QQuickItem* selector) {
    // Probes option_0, option_1 and so on up to the first missing name, so a gap in the numbering
    // ends the list early.
    std::vector<QQuickItem*> buttons;
    for (int i = 0;; ++i) {
        QQuickItem* button = find_item(selector, QString("option_%1").arg(i));
        if (button == nullptr) return buttons;
        buttons.push_back(button);
    }
}

TEST(SettingsTabs, OptionButtonsFillTheirRowOnWholePixelsAndDrawInsideIt) {
    struct Case {
        QSize window;
        const char* button;
        int row;
    };
    const Case cases[] = {
        {{1024, 600}, "tab_frequenz", 0}, {{1024, 600}, "tab_frequenz", 1},
        {{1024, 600}, "tab_audio", 4},    {{1024, 600}, "tab_audio", 6},
        {{800, 480}, "tab_frequenz", 0},  {{800, 480}, "tab_frequenz", 1},
        {{800, 480}, "tab_audio", 4},     {{800, 480}, "tab_audio", 6},
    };
    const std::string border = "#333844";
    const std::string background = "#0d0d12";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.window.width()) + "x" + std::to_string(c.window.height()) +
                     " " + c.button + " row " + std::to_string(c.row));
        // Each case builds its own fixture at the given window size and device list.
        DialogFixture f(DialogFixture::default_test_config(), {"Mic A", "Mic B"}, {}, c.window);
        f.open();
        f.click(c.button);
        QQuickItem* tab = f.find(QString(c.button).replace("tab_", "") + "_tab");
        const std::vector<TabRow> rows = tab_rows(tab);
        ASSERT_LT(static_cast<size_t>(c.row), rows.size());
        const TabRow& row = rows[static_cast<size_t>(c.row)];

        // Short windows scroll the tab; bring the row into view for the picture.
        QQuickItem* body = f.find("body");
        ASSERT_NE(body, nullptr);
        // This is the row's bottom in tab coordinates. Scrolling the body by that value minus its
        // height puts the row's bottom at the viewport edge, and max keeps contentY at 0 when the
        // row already fits.
        const double row_bottom = row.row->mapRectToItem(tab, row.row->boundingRect()).bottom();
        body->setProperty("contentY", std::max(0.0, row_bottom - body->height()));
        f.ui().settle();

        const QRectF row_rect = f.ui().rect_in_window(row.row);
        // At both window sizes, rows end 16 px from the window's right edge.
        ASSERT_EQ(row_rect.right(), c.window.width() - 16);
        const std::vector<QQuickItem*> buttons = option_buttons(row.control);
        ASSERT_GE(buttons.size(), 3u);
        const QImage picture = f.ui().grab();
        auto pixel = [&](int x, int y) { return pixel_text(picture, x, y).toStdString(); };
        // Pixels are sampled along the row's vertical middle.
        const int middle = static_cast<int>(row_rect.center().y());
        for (size_t i = 0; i < buttons.size(); ++i) {
            SCOPED_TRACE("option " + std::to_string(i));
            const QRectF r = f.ui().rect_in_window(buttons[i]);
            // Whole-pixel x and width keep the border on exact pixel columns, which the colour
            // checks below depend on.
            EXPECT_EQ(r.x(), std::round(r.x()));
            EXPECT_EQ(r.width(), std::round(r.width()));
            // Each button must be at least 12 px wider than its natural width.
            EXPECT_GE(r.width(), buttons[i]->property("natural_width").toDouble() + 12);
            const int left = static_cast<int>(r.x());
            const int right = static_cast<int>(r.right());  // first pixel past the button
            // The outermost columns inside each button must be border colour, which shows the
            // border is drawn within the button's own rect.
            EXPECT_EQ(pixel(left, middle), border);
            EXPECT_EQ(pixel(right - 1, middle), border);
            if (i + 1 < buttons.size()) {
                // Neighbours are exactly 6 px apart and the first gap pixel shows background. The
                // last button ends exactly at the row's right edge, so the buttons fill the row.
                EXPECT_EQ(f.ui().rect_in_window(buttons[i + 1]).x() - r.right(), 6);
                EXPECT_EQ(pixel(right, middle), background);
            } else {
                EXPECT_EQ(r.right(), row_rect.right());
            }
        }
    }
}

}  // namespace
