/*
 * Sends configuration bodies with values at the limits of JSON numbers, floats and integers
 * through config_deserialize and sanitize_config. It then drives the code that reads the repaired
 * Config: scale labels, refresh period, level texts and bars, long-term colour and factor, tile
 * lamps, FFT framing, render tables, level steps and the analysis pipeline. Every check is a
 * bound, not an exact value: finite positions, short texts, bars from 0 to 1, and table sizes tied
 * to the view or the FFT size. SCOPED_TRACE names the body in each failure, since all bodies share
 * one loop.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "analysis/analysis_pipeline.h"
#include "analysis/fft/spectrum.h"
#include "analysis/framing.h"
#include "analysis/row_painting.h"
#include "config/config_file.h"
#include "loudness/long_term_average.h"
#include "loudness/loudness_measurement.h"
#include "main/logic/refresh_logic.h"
#include "main/logic/scale_labels.h"
#include "main/logic/startup_logic.h"

namespace {

// Whatever a browser can store: each body goes through the reader and the
// repairs as POST /api/config takes it.
const char* const kExtremeBodies[] = {
    R"({"min_freq": 1e16, "freq_scale": "linear"})",
    R"({"min_freq": 1e16, "freq_scale": "mel"})",
    R"({"min_freq": 3.4028234e38, "max_freq": 3.4028234e38, "freq_scale": "linear"})",
    R"({"min_freq": 1, "max_freq": 3.4028234e38, "freq_scale": "linear"})",
    R"({"min_freq": 1, "max_freq": 3.4028234e38, "freq_scale": "mel"})",
    R"({"min_freq": 9007199254740993, "max_freq": 9007199254740994, "freq_scale": "linear"})",
    R"({"min_freq": 1e-45, "max_freq": 1e-45, "freq_scale": "log"})",
    R"({"min_freq": -3.4028234e38, "max_freq": -3.4028234e38, "freq_scale": "linear"})",
    R"({"db_floor": 3.4028234e38, "db_ceil": -3.4028234e38})",
    R"({"db_floor": -3.4028234e38, "db_ceil": 3.4028234e38})",
    R"({"db_floor": -1e5, "db_ceil": 1e5})",
    R"({"db_floor": -1e-45, "db_ceil": 1e-45})",
    R"({"db_floor": 1e30, "db_ceil": 0})",
    R"({"dba_min": -3.4028234e38, "dba_max": 3.4028234e38})",
    R"({"dba_min": 1e30, "dba_max": -5})",
    R"({"dba_min": -1e6, "dba_max": 0})",
    R"({"dba_min": 9007199254740992, "dba_max": 9007199254740993})",
    R"({"dba_min": -1e-45, "dba_max": 1e-45})",
    R"({"dba_cal": 3.4028234e38, "lufs_target": 1e30, "lufs_tolerance": 3.4028234e38,)"
    R"( "lufs_transition": -1e30, "lufs_window_secs": 1e-45})",
    R"({"fft_overlap": 4294967295, "frame_rate": 0, "fft_size": 18446744073709551615,)"
    R"( "audio_buffer": 4294967295})",
    R"({"fft_overlap": 0, "frame_rate": 4294967295, "fft_size": 0, "audio_buffer": 0})",
};

// Far more than a scale has room for, and the limit the label builders keep.
constexpr size_t kMaxScaleRows = 64;
// One text of the level panel: even the widest float with a decimal and a unit.
constexpr size_t kMaxTextBytes = 64;

// A body the reader refuses fails the test but goes on with config_default(), so the later checks
// still run for every body.
Config extreme_config(const char* body) {
    auto read = config_deserialize(body);
    EXPECT_TRUE(read.ok()) << (read.ok() ? "" : read.error().text);
    Config config = read.ok() ? read.value() : config_default();
    sanitize_config(config);
    return config;
}

// Keeps to at most kMaxScaleRows rows and finite positions, which rules out NaN and infinity from
// extreme ranges, with labels of no more than 48 bytes.
void expect_placed(const std::vector<ScaleTickRow>& rows) {
    EXPECT_LE(rows.size(), kMaxScaleRows);
    for (const auto& row : rows) {
        EXPECT_TRUE(std::isfinite(row.pos)) << row.label;
        EXPECT_LE(row.label.size(), 48u) << row.label;
    }
}

TEST(ExtremeSettings, TheRefreshTickBuildsSmallFiniteResults) {
    for (const char* body : kExtremeBodies) {
        SCOPED_TRACE(body);
        const Config config = extreme_config(body);
        expect_placed(frequency_labels(config.min_freq, config.max_freq, config.freq_scale));
        expect_placed(db_scale_ticks(config.dba_min, config.dba_max));

        // Even a frame rate of 0 or 4294967295 must give a period from 16 to 1000 ms.
        const int period = refresh_period_ms(config.frame_rate);
        EXPECT_GE(period, 16);
        EXPECT_LE(period, 1000);

        // Long-term levels at the two ends of the float range, with dba equal to a calibration
        // that may be as large as 3.4e38, must neither overrun the text bound nor push a bar out
        // of 0 to 1.
        Levels levels;
        levels.momentary = -18.0f;
        levels.dba = config.dba_cal;
        levels.long_term = -3.4028234e38f;
        levels.dba_long = 3.4028234e38f;
        const LevelSettings settings = level_settings_of(config);
        const LevelTexts texts = level_texts(levels, settings);
        for (const std::string* text :
             {&texts.momentary, &texts.dba, &texts.long_term, &texts.long_term_caption}) {
            EXPECT_LE(text->size(), kMaxTextBytes) << *text;
        }
        const LevelBars bars = level_bars(levels, settings);
        for (float bar : {bars.momentary, bars.dba, bars.dba_long, bars.lufs_long}) {
            EXPECT_GE(bar, 0.0f);
            EXPECT_LE(bar, 1.0f);
        }
        (void)long_term_rgb(levels.long_term, settings.lufs_target, settings.lufs_tolerance,
                            settings.lufs_transition);
        EXPECT_LE(tile_lamps_for(config.input_leds, UINT32_MAX).size(), kMaxTiles);

        // Whatever window the repairs leave, even from 1e-45, the factor must stay within 0 to 1.
        const float alpha = long_term_alpha(0.1f, loudness_settings_of(config).lufs_window_secs);
        EXPECT_TRUE(alpha >= 0.0f && alpha <= 1.0f) << alpha;
    }
}

TEST(ExtremeSettings, TheAnalysisSetUpBuildsSmallTablesAndPaints) {
    // A fixed seed gives the same uniform noise block on every run, so any failure repeats.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> block(4096);
    for (float& sample : block) sample = noise(random);
    // The smallest and the largest view the refresh tick ever asks for.
    const ViewGeometry views[] = {{120, 120, 120, 16, true}, {1920, 1080, 1920, 240, true}};

    for (const char* body : kExtremeBodies) {
        SCOPED_TRACE(body);
        const Config config = extreme_config(body);
        const auto fft_size = static_cast<uint32_t>(config.fft_size);
        // The repairs must have brought fft_size, even from 18446744073709551615 or 0, to no more
        // than 8192.
        ASSERT_LE(fft_size, 8192u);
        const uint32_t hop = frame_hop(fft_size, config.fft_overlap);
        // A hop of at least an eighth of the frame means at most eight frames per frame length of
        // audio, whatever fft_overlap was.
        EXPECT_GE(hop, fft_size / 8);
        auto plan = make_fft_plan(fft_size);
        ASSERT_TRUE(plan.ok());

        for (const ViewGeometry& view : views) {
            const RenderTables tables =
                build_render_tables(config, fft_size, 48000, view.spectrogram_width,
                                    view.live_fft_width, view.live_fft_height);
            // There is one bin range per pixel column, with first ≤ last ≤ fft_size / 2, the
            // highest bin a real FFT of fft_size gives.
            ASSERT_EQ(tables.spectrogram_ranges.size(), view.spectrogram_width);
            ASSERT_EQ(tables.live_fft_ranges.size(), view.live_fft_width);
            for (const BinRange& range : tables.spectrogram_ranges) {
                EXPECT_LE(range.first, range.last);
                EXPECT_LE(range.last, fft_size / 2);
            }
            const LevelSteps steps = build_level_steps(tables, amplitude_scale(*plan.value()));
            // The colour table is capped at 257 thresholds, and the bar table at one per pixel row
            // plus one.
            EXPECT_LE(steps.color.at.size(), 257u);
            EXPECT_LE(steps.bar.at.size(), view.live_fft_height + 1u);
            // One entry per step of a double's exponent and six bits of its
            // mantissa at most: a fixed bound, whatever the levels.
            EXPECT_LE(steps.color.bucket_start.size(), size_t{1} << 17);
            EXPECT_LE(steps.bar.bucket_start.size(), size_t{1} << 17);
            // Peak runs can never outnumber the columns they cover.
            EXPECT_LE(steps.spectrogram_peaks.run_slots.size(), view.spectrogram_width);
            EXPECT_LE(steps.live_peaks.run_slots.size(), view.live_fft_width);

            auto pipeline = AnalysisPipeline::create(fft_size, 48000, config, view);
            ASSERT_TRUE(pipeline.ok());
            for (int i = 0; i < 3; ++i) {
                EXPECT_LE(pipeline.value()->process_block(block), 64u);
            }
            PixelBuffer picture;
            // paint_live has to size the picture to the live view, whatever the settings were.
            pipeline.value()->paint_live(picture);
            EXPECT_EQ(picture.width, view.live_fft_width);
            EXPECT_EQ(picture.height, view.live_fft_height);
        }
    }
}

}  // namespace
