/*
 * Table-driven tests of the pure functions that turn window size, levels, flags and LED settings
 * into layout sizes, pixel geometry, banner text, level strings, bar fractions, colours and lamp
 * states. Each test calls one function with literal inputs and compares the result against
 * expected values, so no window, audio device or thread is involved. ViewGeometry cases also pass
 * in a previous geometry, which is expected back unchanged while the area has not been laid out.
 */
#include "main/logic/refresh_logic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The expected meters widths fit the width minus 544, kept between 190 and 300, with the width
// first raised to 320. For example, 700 gives 156, which is raised to 190, and 100 counts as 320,
// which also ends at 190. Hiding the meters gives width 0 and leaves the strip height unchanged.
TEST(LayoutSizes, FollowTheWindowSize) {
    struct Case {
        double width, height;
        bool show_fft, show_meters;
        float meters_width, strip_height;
        bool strip_visible;
    };
    // The strip is expected to be hidden when the space left for the spectrogram falls below 240,
    // and whenever show_fft is false. Its height is still reported in both cases.
    const Case cases[] = {
        {1024, 600, true, true, 300, 84, true},  // 600 - 140 - 84 = 376
        {800, 600, true, true, 256, 84, true},   // 800 - 544
        {700, 600, true, true, 190, 84, true},   // 156 raised to 190
        {844, 600, true, true, 300, 84, true},   // 844 - 324 = 520
        {843, 600, true, true, 299, 84, true},
        {100, 600, true, true, 190, 84, true},      // width counts as at least 320
        {1024, 480, true, true, 300, 67.2f, true},  // 480 - 140 - 67.2 = 272.8
        {1024, 400, true, true, 300, 64, false},    // 56 raised to 64; 196 < 240
        {1024, 2000, true, true, 300, 110, true},   // capped
        {1024, 100, true, true, 300, 64, false},    // height counts as at least 240
        {1024, 600, false, true, 300, 84, false},
        {1024, 600, true, false, 0, 84, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
        const LayoutSizes sizes = layout_sizes(c.width, c.height, c.show_fft, c.show_meters);
        EXPECT_FLOAT_EQ(sizes.meters_width, c.meters_width);
        EXPECT_FLOAT_EQ(sizes.live_fft_height, c.strip_height);
        EXPECT_EQ(sizes.live_fft_visible, c.strip_visible);
        EXPECT_EQ(sizes.meters_visible, c.show_meters);
    }
}

TEST(LogicalWindowSize, GuardsTheScaleAndHeight) {
    // A physical width of 2048 at scale 2 gives 1024 logical pixels. A scale of zero or NaN is
    // replaced by 0.01, and a zero height by 1.
    EXPECT_DOUBLE_EQ(logical_window_size(2048, 1200, 2).width, 1024);
    EXPECT_DOUBLE_EQ(logical_window_size(100, 100, 0).scale, 0.01);
    EXPECT_DOUBLE_EQ(logical_window_size(100, 100, std::nan("")).scale, 0.01);
    EXPECT_DOUBLE_EQ(logical_window_size(100, 0, 1).height, 1);
}

TEST(ViewGeometry, ScalesAndLimitsThePixelSizes) {
    const ViewGeometry previous;
    struct Case {
        double scale, width, height, strip;
        bool strip_visible;
        uint32_t pw, ph, ps;
    };
    // Pixel sizes are the logical sizes times the scale, rounded: at scale 2, 700 x 380 with an 84
    // strip becomes 1400 x 760 and 168. The expected values keep the width between 120 and 1920,
    // the height between 120 and 1080, and the strip between 16 and 240. At scale 3 the raw sizes
    // would be 2100 x 1140 and 252.
    const Case cases[] = {
        {1, 700, 380, 84, true, 700, 380, 84},       {2, 700, 380, 84, true, 1400, 760, 168},
        {3, 700, 380, 84, false, 1920, 1080, 240},   {1, 50, 50, 5, true, 120, 120, 16},
        {1, 700.5, 380.4, 84.5, true, 701, 380, 85},  // halves away from zero
    };
    for (const auto& c : cases) {
        const ViewGeometry g =
            view_geometry_for(c.scale, c.width, c.height, c.strip, c.strip_visible, previous);
        EXPECT_EQ(g.spectrogram_width, c.pw);
        EXPECT_EQ(g.spectrogram_height, c.ph);
        EXPECT_EQ(g.live_fft_width, c.pw);
        EXPECT_EQ(g.live_fft_height, c.ps);
        EXPECT_EQ(g.live_fft_shown, c.strip_visible);
    }
}

TEST(ViewGeometry, StaysWhileTheAreaIsNotLaidOut) {
    // A width of 1.9, a zero height or a NaN width each leave the previous geometry in place.
    ViewGeometry previous{111, 222, 111, 33, false};
    for (auto [w, h] : {std::pair{1.9, 500.0}, {500.0, 0.0}, {std::nan(""), 500.0}}) {
        EXPECT_TRUE(same_geometry(view_geometry_for(1, w, h, 84, true, previous), previous));
    }
}

TEST(StatusBanner, MessagesAndColours) {
    struct Case {
        int32_t bits;
        bool audio;
        const char* text;
        uint32_t rgb;
    };
    // With audio disconnected, its notice comes first and any other notice follows after a middle
    // dot. With audio connected, a mask of -1 yields an empty banner with colour 0.
    const Case cases[] = {
        {(1 << 0) | (1 << 16) | (1 << 18), true, "⚡ Unterspannung", 0xe74c3c},
        {(1 << 16) | (1 << 18), true, "⚡ Unterspannung/Drosselung aufgetreten", 0xc9a227},
        {1 << 1, false, "🔇 Audio getrennt – warte auf Gerät …   ·   🌡 Gedrosselt",
         0xe74c3c},
        {1 << 2, true, "🌡 Gedrosselt", 0xe67e22},
        {0, true, "", 0x000000},
        {-1, false, "🔇 Audio getrennt – warte auf Gerät …", 0xe74c3c},
        {-1, true, "", 0x000000},
        {1 << 17, false,
         "🔇 Audio getrennt – warte auf Gerät …   ·   ⚡ Unterspannung/Drosselung aufgetreten",
         0xe74c3c},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        const StatusBanner banner = status_banner(c.bits, c.audio);
        EXPECT_EQ(banner.text, c.text);
        EXPECT_EQ(banner.rgb, c.rgb);
    }
}

TEST(LevelTexts, DashAtOrBelowMinus119AndOneDecimal) {
    // Values at or below -119 print as a dash. Other values get one decimal and the unit, and
    // -0.04 keeps its minus sign.
    EXPECT_EQ(level_text(-119.0f, "LUFS"), "—");
    EXPECT_EQ(level_text(-120.0f, "LUFS"), "—");
    EXPECT_EQ(level_text(-118.95f, "LUFS"), "-118.9 LUFS");  // -118.9499969...
    EXPECT_EQ(level_text(-0.04f, "dB"), "-0.0 dB");
    // Rounded from the float's exact value: -23.45f is -23.4500007629...
    EXPECT_EQ(level_text(-23.45f, "LUFS"), "-23.5 LUFS");
}

TEST(LevelTexts, AllFieldsAndCaption) {
    Levels levels;
    levels.momentary = -18.0f;
    levels.true_peak_db = -1.26f;
    levels.dba = 62.04f;
    levels.long_term = -23.0f;
    LevelSettings settings;
    settings.lufs_window_secs = 20.0f;
    settings.lufs_target = -23.0f;
    const LevelTexts texts = level_texts(levels, settings);
    EXPECT_EQ(texts.momentary, "-18.0 LUFS");
    // These fields keep the default of -120 that the next test relies on, so they print as a dash.
    EXPECT_EQ(texts.short_term, "—");
    EXPECT_EQ(texts.integrated, "—");
    EXPECT_EQ(texts.true_peak, "-1.3 dBTP");
    EXPECT_EQ(texts.dba, "62.0 dB");
    EXPECT_EQ(texts.long_term, "-23.0 LUFS");
    EXPECT_EQ(texts.long_term_caption, "Langzeit 20 s · Ziel -23.0 LUFS");
}

TEST(LevelBars, FractionsClampedWithoutDashTest) {
    Levels levels;  // all -120
    LevelSettings settings;
    settings.dba_min = 30.0f;
    settings.dba_max = 90.0f;
    LevelBars bars = level_bars(levels, settings);
    EXPECT_FLOAT_EQ(bars.momentary, 0.0f);
    EXPECT_FLOAT_EQ(bars.dba, 0.0f);
    levels.momentary = -30.0f;
    levels.lufs_long = 10.0f;
    levels.dba = 60.0f;
    levels.dba_long = 75.0f;
    levels.tp_short = -6.0f;
    levels.tp_long = -119.0f;
    bars = level_bars(levels, settings);
    // The expected fractions fit a -60..0 range for loudness and true peak, so -30 gives 0.5 and
    // -6 gives 0.9. dBA uses dba_min..dba_max, so 60 and 75 in 30..90 give 0.5 and 0.75. Values
    // outside the range clamp to 0 or 1, and -119 is only clamped, not treated as a dash.
    EXPECT_FLOAT_EQ(bars.momentary, 0.5f);
    EXPECT_FLOAT_EQ(bars.lufs_long, 1.0f);
    EXPECT_FLOAT_EQ(bars.dba, 0.5f);
    EXPECT_FLOAT_EQ(bars.dba_long, 0.75f);
    EXPECT_FLOAT_EQ(bars.tp_short, 0.9f);
    EXPECT_FLOAT_EQ(bars.tp_long, 0.0f);
}

TEST(LongTermColour, GreenInsideToleranceBlendedOutside) {
    struct Case {
        float value, target, tolerance, transition;
        uint32_t rgb;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Beyond target plus or minus tolerance, t is the excess over the tolerance divided by the
    // transition, capped at 1. For example, -20 against -23 is 3 off and 2 past the tolerance, so
    // t = 2 / 4 = 0.5. A zero or NaN transition reaches t = 1 at once.
    const Case cases[] = {
        {-119.0f, -23, 1, 4, 0x333844},
        {-23.0f, -23, 1, 4, 0x2ecc71},
        {-22.0f, -23, 1, 4, 0x2ecc71},  // at the tolerance
        {-20.0f, -23, 1, 4, 0x8b8c57},  // t = 0.5, too loud
        {-26.0f, -23, 1, 4, 0x2a98ae},  // t = 0.5, too quiet: (41.5, 151.5, 174) rounded
        {-10.0f, -23, 1, 4, 0xe74c3c},  // t = 1
        {-40.0f, -23, 1, 4, 0x2563eb},
        {-21.0f, -23, 1, 0, 0xe74c3c},  // transition 0 counts as 0.001
        {-21.0f, -23, 1, nan, 0xe74c3c},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(long_term_rgb(c.value, c.target, c.tolerance, c.transition), c.rgb);
    }
}

TEST(TileLamps, ActiveFromTheMaskAndColourFromText) {
    std::vector<InputLedCfg> leds = {
        {0, "#3882F6", "a"}, {5, "3882f6", "b"}, {31, "#38f", "c"}, {32, "#00ff00", "d"}};
    // Mask bit n lights LED n, and bits 0, 5 and 31 are set here. Colours parse with or without
    // '#' and in either letter case. The three-digit form falls back to 0x888888.
    const auto lamps = tile_lamps_for(leds, (1u << 5) | (1u << 31) | 1u);
    ASSERT_EQ(lamps.size(), 4u);
    EXPECT_TRUE(lamps[0].active);
    EXPECT_EQ(lamps[0].rgb, 0x3882f6u);
    EXPECT_TRUE(lamps[1].active);
    EXPECT_EQ(lamps[1].rgb, 0x3882f6u);
    EXPECT_TRUE(lamps[2].active);
    EXPECT_EQ(lamps[2].rgb, 0x888888u);
    EXPECT_FALSE(lamps[3].active);  // no bit 32 in a 32-bit mask
}

}  // namespace
