/*
 * Tests sanitize_config by breaking one or two fields of a default Config, sanitizing it and
 * checking what the repair made of them. Every case starts from fresh defaults, and every result
 * must also come through a second sanitize unchanged. The expected numbers fix the rules: sizes,
 * counts and loudness values are held inside ranges. An upper bound that is not above its lower
 * bound is moved to one above it. Non-finite floats take fixed values, and tile lists are cut,
 * capped and have their colors checked.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "config/config.h"

TEST(Sanitize, DefaultsChangeOnlyTheScale) {
    Config config = config_default();
    // On the defaults, sanitizing changes freq_scale alone, which ends as "log"; a second pass
    // then changes nothing.
    sanitize_config(config);
    Config expected = config_default();
    expected.freq_scale = "log";
    EXPECT_EQ(config, expected);
    Config again = config;
    sanitize_config(again);
    EXPECT_EQ(again, config);
}

TEST(Sanitize, Repairs) {
    // Each case pairs an edit of one or two fields with the check of what sanitizing made of them.
    struct Case {
        const char* name;
        std::function<void(Config&)> set;
        std::function<void(const Config&)> check;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // fft_size goes up to a power of two between 256 and 8192: 257 becomes 512 rather than the
    // nearer 256, 3000 becomes 4096, and 0 and 100000 land on the bounds. audio_buffer is only
    // held between 64 and 16384, so 1000 stays as it is. frame_rate is held between 1 and 60,
    // fft_overlap between 1 and 8.
    const Case cases[] = {
        {"fft_size 0", [](Config& c) { c.fft_size = 0; },
         [](const Config& c) { EXPECT_EQ(c.fft_size, 256u); }},
        {"fft_size 257", [](Config& c) { c.fft_size = 257; },
         [](const Config& c) { EXPECT_EQ(c.fft_size, 512u); }},
        {"fft_size 3000", [](Config& c) { c.fft_size = 3000; },
         [](const Config& c) { EXPECT_EQ(c.fft_size, 4096u); }},
        {"fft_size 100000", [](Config& c) { c.fft_size = 100000; },
         [](const Config& c) { EXPECT_EQ(c.fft_size, 8192u); }},
        {"audio_buffer 0", [](Config& c) { c.audio_buffer = 0; },
         [](const Config& c) { EXPECT_EQ(c.audio_buffer, 64u); }},
        {"audio_buffer 1000", [](Config& c) { c.audio_buffer = 1000; },
         [](const Config& c) { EXPECT_EQ(c.audio_buffer, 1000u); }},
        {"audio_buffer 20000", [](Config& c) { c.audio_buffer = 20000; },
         [](const Config& c) { EXPECT_EQ(c.audio_buffer, 16384u); }},
        {"frame_rate", [](Config& c) { c.frame_rate = 0; },
         [](const Config& c) { EXPECT_EQ(c.frame_rate, 1u); }},
        {"frame_rate 61", [](Config& c) { c.frame_rate = 61; },
         [](const Config& c) { EXPECT_EQ(c.frame_rate, 60u); }},
        {"overlap 0 and 9", [](Config& c) { c.fft_overlap = 0; },
         [](const Config& c) { EXPECT_EQ(c.fft_overlap, 1u); }},
        {"overlap 9", [](Config& c) { c.fft_overlap = 9; },
         [](const Config& c) { EXPECT_EQ(c.fft_overlap, 8u); }},
        {"db ceil below floor", [](Config& c) { c.db_floor = -10, c.db_ceil = -90; },
         [](const Config& c) { EXPECT_EQ(c.db_ceil, -9.0f); }},
        {"freq 0.5/0.8", [](Config& c) { c.min_freq = 0.5f, c.max_freq = 0.8f; },
         [](const Config& c) {
             // Both ends lie below their range: min_freq rises to 1, and max_freq is then put one
             // above it. The same rule turns db_ceil -90 under floor -10 into -9, and dba_max -60
             // under dba_min 0 into 1.
             EXPECT_EQ(c.min_freq, 1.0f);
             EXPECT_EQ(c.max_freq, 2.0f);
         }},
        {"freq 100/50", [](Config& c) { c.min_freq = 100, c.max_freq = 50; },
         [](const Config& c) {
             // A reversed range keeps its lower end and moves the upper one, so 100/50 becomes
             // 100/101.
             EXPECT_EQ(c.min_freq, 100.0f);
             EXPECT_EQ(c.max_freq, 101.0f);
         }},
        {"LOG without log_freq", [](Config& c) { c.freq_scale = "LOG", c.log_freq = false; },
         [](const Config& c) { EXPECT_EQ(c.freq_scale, "linear"); }},
        {"mel stays", [](Config& c) { c.freq_scale = "mel"; },
         [](const Config& c) { EXPECT_EQ(c.freq_scale, "mel"); }},
        {"dba range", [](Config& c) { c.dba_min = 0, c.dba_max = -60; },
         [](const Config& c) { EXPECT_EQ(c.dba_max, 1.0f); }},
        {"loudness clamps",
         [](Config& c) {
             // Each loudness field has its own range: target 5 is cut to 0, tolerance 0 is raised
             // to 0.1, transition 100 is cut to 40 and a half-second window is raised to 1.
             c.lufs_target = 5, c.lufs_tolerance = 0, c.lufs_transition = 100,
             c.lufs_window_secs = 0.5f;
         },
         [](const Config& c) {
             EXPECT_EQ(c.lufs_target, 0.0f);
             EXPECT_EQ(c.lufs_tolerance, 0.1f);
             EXPECT_EQ(c.lufs_transition, 40.0f);
             EXPECT_EQ(c.lufs_window_secs, 1.0f);
         }},
        {"loudness clamps low", [](Config& c) { c.lufs_target = -100, c.lufs_window_secs = 500; },
         [](const Config& c) {
             // The other ends of the ranges: target -100 rises to -60 and a 500-second window is
             // cut to 120.
             EXPECT_EQ(c.lufs_target, -60.0f);
             EXPECT_EQ(c.lufs_window_secs, 120.0f);
         }},
        {"non-finite floats take defaults",
         [inf](Config& c) { c.db_floor = -inf, c.max_freq = inf, c.lufs_target = std::nanf(""); },
         [](const Config& c) {
             // Infinities and NaN are not clamped but replaced by fixed values: -90 for the floor,
             // 20000 for max_freq and -23 for the target.
             EXPECT_EQ(c.db_floor, -90.0f);
             EXPECT_EQ(c.max_freq, 20000.0f);
             EXPECT_EQ(c.lufs_target, -23.0f);
         }},
        {"tiles",
         [](Config& c) {
             // Starts from an empty list so only these 20 tiles count. Indices run 0, 3, … 57, and
             // the seven colors repeat.
             c.input_leds.clear();
             const char* colors[] = {"#ABCDEF", "#fff",     "red",    "#12345g",
                                     "",        "#1234567", "#a1b2c3"};
             for (int i = 0; i < 20; ++i)
                 c.input_leds.push_back({uint64_t(i * 3), colors[i % 7], "e"});
         },
         [](const Config& c) {
             // The list is cut to its first 16 tiles. Only six-digit "#rrggbb" colors survive, in
             // their own case; every other form, the short "#fff" included, becomes "#888888".
             ASSERT_EQ(c.input_leds.size(), 16u);
             EXPECT_EQ(c.input_leds[0].color, "#ABCDEF");
             for (int i = 1; i <= 5; ++i) EXPECT_EQ(c.input_leds[i].color, "#888888");
             EXPECT_EQ(c.input_leds[6].color, "#a1b2c3");
             // Indices are capped at 31: tile 10 keeps 30, while tile 11's 33 and tile 15's 45
             // both become 31.
             EXPECT_EQ(c.input_leds[10].index, 30u);
             EXPECT_EQ(c.input_leds[11].index, 31u);
             EXPECT_EQ(c.input_leds[15].index, 31u);
         }},
        {"channels beyond the most a device is opened with",
         [](Config& c) {
             // Channels above 255 are capped there; the largest uint64_t ends at 255 as well.
             c.fft_input.channel = 9999;
             c.loudness_input.channel = std::numeric_limits<uint64_t>::max();
         },
         [](const Config& c) {
             EXPECT_EQ(c.fft_input.channel, 255u);
             EXPECT_EQ(c.loudness_input.channel, 255u);
         }},
        {"channels within stay",
         [](Config& c) { c.fft_input.channel = 16, c.loudness_input.channel = 255; },
         [](const Config& c) {
             // 255 itself is kept, so the cap is inclusive.
             EXPECT_EQ(c.fft_input.channel, 16u);
             EXPECT_EQ(c.loudness_input.channel, 255u);
         }},
        {"empty tiles stay empty", [](Config& c) { c.input_leds.clear(); },
         [](const Config& c) { EXPECT_TRUE(c.input_leds.empty()); }},
    };
    // The last case also shows that an emptied tile list is not filled up again.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Every case starts from fresh defaults, so one case's edits never reach the next.
        Config config = config_default();
        test.set(config);
        sanitize_config(config);
        test.check(config);
        // The repair must be idempotent: a sanitized config comes through a second pass unchanged.
        Config again = config;
        sanitize_config(again);
        EXPECT_EQ(again, config);
    }
}
