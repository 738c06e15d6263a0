/*
 * Tests the path from audio frames to pixels. make_fft_plan builds a Hann window and
 * make_fft_worker owns the transform output. compute_spectrum_db and transform_frame give per-bin
 * dB or raw interleaved re/im values. Two painting paths are compared. The plain path works from
 * per-bin dB (paint_row_from_db, paint_live_fft_from_db). The fast path reads a SpectrumView with
 * thresholds from build_level_steps (paint_spectrogram_row, paint_live_fft). The tests require
 * both paths to give identical bytes, including for NaN and infinite components, empty or
 * out-of-spectrum ranges, short spectra and steps built for other tables.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <tuple>
#include <vector>

#include "analysis/fft/spectrum.h"
#include "analysis/row_painting.h"
#include "config/config.h"
#include "viz/render_tables.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Builds a plan of n points and marks the test failed if the plan cannot be made.
FftPlanPtr plan_of(uint32_t n) {
    auto plan = make_fft_plan(n);
    EXPECT_TRUE(plan.ok());
    return plan.value();
}

// Exactly bin cycles fit into n samples, so apart from window leakage the energy sits on that one
// bin. The sine is computed in double and rounded to float.
std::vector<float> sine_on_bin(uint32_t n, uint32_t bin, float amplitude) {
    std::vector<float> frame(n);
    for (uint32_t i = 0; i < n; ++i) {
        frame[i] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * bin * i / n));
    }
    return frame;
}

// Starts from the default settings, swaps in the scale and colour map, then runs sanitize_config
// so the tables are built from a checked configuration.
Config sane_config(const char* scale = "log", const char* colormap = "inferno") {
    Config config = config_default();
    config.freq_scale = scale;
    config.colormap = colormap;
    sanitize_config(config);
    return config;
}

// The window is zero at both ends and symmetric, and window_sum must equal exactly the float sum
// taken in index order. For N = 1024 that sum is about (N - 1) / 2 = 511.5.
TEST(Spectrum, HannWindowOverNMinusOne) {
    FftPlanPtr plan = plan_of(1024);
    ASSERT_EQ(plan->window.size(), 1024u);
    EXPECT_NEAR(plan->window[0], 0.0f, 1e-12f);
    EXPECT_NEAR(plan->window[1023], 0.0f, 1e-12f);
    EXPECT_NEAR(plan->window[1], plan->window[1022], 1e-9f);  // symmetric
    EXPECT_NEAR(plan->window[511], 1.0f, 1e-5f);
    float sum = 0.0f;
    for (float w : plan->window) sum += w;
    EXPECT_EQ(plan->window_sum, sum);
    EXPECT_NEAR(plan->window_sum, 1023.0f / 2.0f, 0.01f);
}

TEST(Spectrum, NewWorkerSilenceAndFullScaleSine) {
    FftPlanPtr plan = plan_of(2048);
    FftWorker worker = make_fft_worker(plan);
    // 2048 / 2 + 1 = 1025 bins, and a fresh worker reports -120 dB before any frame.
    ASSERT_EQ(worker.db.size(), 1025u);
    EXPECT_EQ(worker.db[0], -120.0f);
    EXPECT_EQ(worker.db[1024], -120.0f);

    const auto& silence = compute_spectrum_db(worker, std::vector<float>(2048, 0.0f));
    // Silence reads -180 dB, below the fresh value of -120.
    for (float db : silence) EXPECT_NEAR(db, -180.0f, 1e-3f);

    const auto& sine = compute_spectrum_db(worker, sine_on_bin(2048, 100, 1.0f));
    // A sine of amplitude 1 reads 0 dB on its own bin, so the dB values are relative to a
    // full-scale sine.
    EXPECT_NEAR(sine[100], 0.0f, 0.05f);
    EXPECT_NEAR(sine[101], -6.02f, 0.1f);  // Hann main lobe
    EXPECT_LT(sine[300], -100.0f);

    // A short frame is padded with zeros.
    const auto& short_frame = compute_spectrum_db(worker, std::vector<float>(10, 0.0f));
    // The 10-sample frame is padded to 2048 zeros and reads as silence.
    EXPECT_NEAR(short_frame[5], -180.0f, 1e-3f);
}

TEST(Painting, LevelToColourIndexAndBarHeight) {
    struct Case {
        float v;
        uint8_t index;
        uint32_t bar_of_90;
    };
    // The fraction is scaled and truncated. For colour, 0.999 x 255 = 254.7 gives 254, 0.5 x 255 =
    // 127.5 gives 127 and 0.002 x 255 = 0.51 gives 0. For a bar of 90, 0.999 x 90 = 89.9 gives 89.
    // NaN gives 0 for both.
    const Case cases[] = {{0.0f, 0, 0},    {0.999f, 254, 89}, {1.0f, 255, 90},
                          {0.5f, 127, 45}, {kNaN, 0, 0},      {0.002f, 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(color_index(c.v), c.index) << c.v;
        EXPECT_EQ(bar_height(c.v, 90), c.bar_of_90) << c.v;
    }
    // The dB value is clamped into the floor..ceil range and placed linearly: -50 within -90..-10
    // is 40 / 80 = 0.5. Infinite bounds give NaN, which color_index turns into 0.
    EXPECT_EQ(level_fraction(-200.0f, -90.0f, -10.0f), 0.0f);
    EXPECT_EQ(level_fraction(0.0f, -90.0f, -10.0f), 1.0f);
    EXPECT_EQ(level_fraction(-50.0f, -90.0f, -10.0f), 0.5f);
    EXPECT_TRUE(std::isnan(level_fraction(0.0f, -kInf, kInf)));
    EXPECT_EQ(color_index(level_fraction(0.0f, -kInf, kInf)), 0);
}

TEST(Painting, ColumnPeakRules) {
    const std::vector<float> db = {-50.0f, kNaN, -20.0f, -95.0f};
    struct Case {
        BinRange range;
        float peak;
    };
    // Ranges are inclusive, so {0, 3} takes -20 at bin 2. The result is raised to the floor, and a
    // range that is empty or lies wholly past the data gives the floor.
    const Case cases[] = {
        {{0, 3}, -20.0f}, {{1, 1}, -90.0f},  // NaN never wins
        {{3, 3}, -90.0f},                    // below the floor
        {{3, 9}, -90.0f}, {{7, 9}, -90.0f},  // past the end
        {{2, 1}, -90.0f},                    // empty
    };
    for (const auto& c : cases) {
        EXPECT_EQ(column_peak_db(db, c.range, -90.0f), c.peak)
            << c.range.first << ".." << c.range.last;
    }
}

TEST(Painting, FullScaleSineIsTheTopColourAndSilenceTheBottom) {
    FftPlanPtr plan = plan_of(2048);
    FftWorker worker = make_fft_worker(plan);
    RenderTables tables = build_render_tables(sane_config(), 2048, 48000, 700, 700, 90);
    // A column wholly above the last bin stays at the floor.
    tables.spectrogram_ranges.push_back({2000, 2100});

    transform_frame(worker, sine_on_bin(2048, 100, 1.0f));
    // The view reads the worker's transform output as 1025 interleaved re/im pairs, scaled by the
    // plan's amplitude scale.
    SpectrumView view{reinterpret_cast<const float*>(worker.output.get()), 1025,
                      amplitude_scale(*plan)};
    // Steps depend on the tables and the scale only, so they are built once and serve both frames.
    LevelSteps steps = build_level_steps(tables, amplitude_scale(*plan));
    std::vector<uint8_t> row(tables.spectrogram_ranges.size() * 3);
    paint_spectrogram_row(view, tables, steps, row.data());

    size_t lit = 0;
    // The appended column is checked on its own below. Columns lying between bins 90 and 110
    // without holding bin 100 are left unchecked.
    for (size_t c = 0; c + 1 < tables.spectrogram_ranges.size(); ++c) {
        const BinRange& r = tables.spectrogram_ranges[c];
        Rgb got{row[3 * c], row[3 * c + 1], row[3 * c + 2]};
        if (r.first <= 100 && 100 <= r.last) {
            EXPECT_EQ(got, tables.colors[255]) << c;
            ++lit;
        } else if (r.last < 90 || r.first > 110) {  // past the window's leakage
            EXPECT_EQ(got, tables.colors[0]) << c;
        }
    }
    EXPECT_GT(lit, 0u);
    size_t last = tables.spectrogram_ranges.size() - 1;
    EXPECT_EQ((Rgb{row[3 * last], row[3 * last + 1], row[3 * last + 2]}), tables.colors[0]);

    transform_frame(worker, std::vector<float>(2048, 0.0f));
    // The view is not rebuilt: it reads worker.output, which the transform above has just refilled
    // with silence.
    paint_spectrogram_row(view, tables, steps, row.data());
    for (size_t c = 0; c < last; ++c) {
        EXPECT_EQ((Rgb{row[3 * c], row[3 * c + 1], row[3 * c + 2]}), tables.colors[0]) << c;
    }
}

TEST(Painting, LiveBarsColourTheBottomRows) {
    // Tables set by hand: three one-bin columns, a gray colour map, bars 90 rows high and a level
    // range of -90..-10 dB.
    RenderTables tables;
    tables.colors = color_table_for("gray");
    tables.live_fft_ranges = {{0, 0}, {1, 1}, {2, 2}};
    tables.live_fft_height = 90;
    tables.db_floor = -90.0f;
    tables.db_ceil = -10.0f;
    const std::vector<float> db = {-50.0f, -10.0f, -120.0f};  // v = 0.5, 1, 0
    PixelBuffer picture;
    paint_live_fft_from_db(db, tables, picture);
    ASSERT_EQ(picture.width, 3u);
    ASSERT_EQ(picture.height, 90u);
    // With the gray table, the first byte of a pixel equals the colour index.
    auto pixel = [&](uint32_t x, uint32_t y) { return pixel_row(picture, y)[3 * x]; };
    for (uint32_t y = 0; y < 90; ++y) {
        // Bars rise from the bottom row, y = 89. A level of 0.5 fills the lower 45 rows with its
        // own colour 127, and the rows above stay at colour 0.
        EXPECT_EQ(pixel(0, y), y >= 45 ? 127 : 0) << y;  // bottom 45 rows
        EXPECT_EQ(pixel(1, y), 255) << y;
        EXPECT_EQ(pixel(2, y), 0) << y;
    }
}

// The fast painting relies on hypotf being the float rounding of the square
// root of the double sum of squares; a C library where that fails would make
// the pixels drift from the plain path by a colour step at rare borders.
TEST(Painting, HypotIsTheRoundedRootOfTheDoubleSquareSum) {
    std::mt19937 rng(99);
    // 0x7f7fffff is the bit pattern of the largest finite float, so the draws cover every finite
    // non-negative float, subnormals included. The imaginary part's sign flips on odd draws.
    std::uniform_int_distribution<uint32_t> bits(0, 0x7f7fffffu);
    auto check = [](float re, float im) {
        // Each product of two floats is exact in double, so the sum of squares is rounded only
        // once before the root.
        double sum = static_cast<double>(re) * re + static_cast<double>(im) * im;
        float expected = static_cast<float>(std::sqrt(sum));
        ASSERT_EQ(std::hypot(re, im), expected) << re << " " << im;
    };
    for (int i = 0; i < 200000; ++i) {
        float re = std::bit_cast<float>(bits(rng));
        float im = std::bit_cast<float>(bits(rng));
        check(re, (i & 1) ? -im : im);
    }
    // Edge values: zero, subnormals, squares that overflow float but not double (3e19 squared),
    // the largest float and infinity.
    for (float a : {0.0f, 1e-45f, 1e-38f, 3e-20f, 1.0f, 3e19f, 3.4e38f, kInf}) {
        for (float b : {0.0f, 1e-45f, 1e-38f, 1.0f, 3.4e38f, kInf}) check(a, b);
    }
}

// The painting compares squared magnitudes and converts only each column's
// winner to dB; it must give exactly the pixels of converting every bin.
TEST(Painting, PeakOfSquaresGivesTheSamePixelsAsPerBinDecibels) {
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // The same scale is handed to the view and to magnitude_db, so both paths see the same levels.
    const float scale = 2.0f / 1023.5f;
    // 8192 / 2 + 1 bins, matching the 8192-point tables below.
    const size_t bins = 4097;

    std::vector<RenderTables> table_sets;
    // Nine table sets: three scales, each at three widths.
    for (const char* scale_text : {"log", "linear", "mel"}) {
        for (uint32_t width : {700u, 1920u, 37u}) {
            Config config = sane_config(scale_text, "inferno");
            table_sets.push_back(build_render_tables(config, 8192, 48000, width, width, 60));
        }
    }
    // Five hundred random ranges reaching up to bin 4200, past the last bin 4096, plus one empty
    // range and a wider dB range.
    RenderTables wide = table_sets.front();
    wide.spectrogram_ranges.clear();
    for (int i = 0; i < 500; ++i) {
        auto a = static_cast<uint32_t>(unit(rng) * 4200);
        auto b = static_cast<uint32_t>(unit(rng) * 4200);
        wide.spectrogram_ranges.push_back({std::min(a, b), std::max(a, b)});
    }
    wide.spectrogram_ranges.push_back({5, 3});  // empty
    wide.live_fft_ranges = wide.spectrogram_ranges;
    wide.db_floor = -150.0f;
    wide.db_ceil = 10.0f;
    table_sets.push_back(wide);
    // Random columns that all lie within the spectrum, many of them wide, ending
    // on an odd and an even bin count; and runs of equal neighbours.
    for (uint32_t top : {4096u, 4095u}) {
        // Ranges are clipped to the top bin, the last column is set to that bin alone, and forty
        // identical {7, 7} columns and an empty one are added.
        RenderTables inside = wide;
        for (BinRange& range : inside.spectrogram_ranges) {
            range.first = std::min(range.first, top);
            range.last = std::min(range.last, top);
        }
        inside.spectrogram_ranges.back() = {top, top};
        for (int i = 0; i < 40; ++i) inside.spectrogram_ranges.push_back({7, 7});
        inside.spectrogram_ranges.push_back({9, 8});  // empty
        inside.live_fft_ranges = inside.spectrogram_ranges;
        table_sets.push_back(inside);
    }
    // Silence above the floor, a tall strip, and a range narrower than one step of dB.
    for (auto [floor, ceil, height] :
         {std::tuple{-200.0f, -100.0f, 1080u}, std::tuple{-20.0f, -19.9f, 240u}}) {
        RenderTables extra = wide;
        extra.db_floor = floor;
        extra.db_ceil = ceil;
        extra.live_fft_height = height;
        table_sets.push_back(extra);
    }

    // Steps are built once per table set, before the trials, and reused for every trial.
    std::vector<LevelSteps> step_sets;
    for (const RenderTables& tables : table_sets) {
        step_sets.push_back(build_level_steps(tables, scale));
    }

    std::vector<float> re_im(bins * 2);
    std::vector<float> db(bins);
    for (int trial = 0; trial < 30; ++trial) {
        // Family 0 draws magnitudes over 1e-8..1e4. Family 1 gives every bin magnitude 300 at a
        // random angle, so squared magnitudes almost tie and rounding picks the peak. Family 2
        // adds non-finite components.
        int family = trial % 3;
        for (size_t k = 0; k < bins; ++k) {
            float magnitude = family == 1 ? 300.0f  // near-ties: same length, any angle
                                          : std::pow(10.0f, unit(rng) * 12.0f - 8.0f);
            float angle = unit(rng) * 6.2831853f;
            re_im[2 * k] = magnitude * std::cos(angle);
            re_im[2 * k + 1] = magnitude * std::sin(angle);
        }
        if (family == 2) {
            re_im[2 * 17] = kNaN;
            re_im[2 * 300 + 1] = kInf;
            re_im[2 * 301] = kInf;
            re_im[2 * 301 + 1] = kNaN;  // hypot(inf, NaN) is inf
            re_im[2 * 900] = -kInf;
        }
        // The plain path gets per-bin dB from the same re/im pairs and scale that the view reads.
        for (size_t k = 0; k < bins; ++k)
            db[k] = magnitude_db(re_im[2 * k], re_im[2 * k + 1], scale);
        SpectrumView view{re_im.data(), bins, scale};

        for (size_t t = 0; t < table_sets.size(); ++t) {
            const RenderTables& tables = table_sets[t];
            const LevelSteps& steps = step_sets[t];
            std::vector<uint8_t> literal_row(tables.spectrogram_ranges.size() * 3);
            std::vector<uint8_t> fast_row(literal_row.size());
            paint_row_from_db(db, tables, literal_row.data());
            paint_spectrogram_row(view, tables, steps, fast_row.data());
            // Spectrogram rows must match byte for byte, and the first mismatching trial stops the
            // test.
            ASSERT_EQ(literal_row, fast_row) << "trial " << trial;

            PixelBuffer literal_bars, fast_bars;
            paint_live_fft_from_db(db, tables, literal_bars);
            paint_live_fft(view, tables, steps, fast_bars);
            ASSERT_EQ(literal_bars.bytes, fast_bars.bytes) << "trial " << trial;
        }
    }
}

// Right at each step and just below it, the lookup must agree with the plain
// chain from power to colour and bar.
TEST(Painting, LevelStepsAgreeWithThePlainChainAtEveryBorder) {
    const float scale = 2.0f / 1023.5f;
    // The second range is only 0.1 dB wide, which packs the colour steps closely together.
    for (auto [floor, ceil] : {std::pair{-90.0f, -10.0f}, std::pair{-20.0f, -19.9f}}) {
        RenderTables tables = build_render_tables(sane_config(), 2048, 48000, 10, 10, 90);
        tables.db_floor = floor;
        tables.db_ceil = ceil;
        LevelSteps steps = build_level_steps(tables, scale);
        // The plain chain for a power: take the square root, convert to dB with the scale, raise
        // to the floor, then apply level_fraction.
        auto fraction = [&](double power) {
            float db = decibels_of_magnitude(static_cast<float>(std::sqrt(power)), scale);
            return level_fraction(std::max(db, floor), floor, ceil);
        };
        ASSERT_EQ(steps.color.top, 255u);
        // Each threshold in at is tried exactly and at the next smaller double, so the lookup may
        // not be off by one on either side of any border.
        for (uint32_t j = 0; j < steps.color.top; ++j) {
            double at = steps.color.at[j];
            double below = std::nextafter(at, 0.0);
            EXPECT_EQ(level_of_power(steps.color, at), color_index(fraction(at))) << j;
            EXPECT_EQ(level_of_power(steps.color, below), color_index(fraction(below))) << j;
        }
        // The same check for the bar steps, against bar heights of 90 rows.
        for (uint32_t j = 0; j < steps.bar.top; ++j) {
            double at = steps.bar.at[j];
            double below = std::nextafter(at, 0.0);
            EXPECT_EQ(level_of_power(steps.bar, at), bar_height(fraction(at), 90)) << j;
            EXPECT_EQ(level_of_power(steps.bar, below), bar_height(fraction(below), 90)) << j;
        }
    }
}

// Steps made for other tables, or a spectrum shorter than the columns reach,
// must never read outside the frame's own data (the sanitizer build checks).
TEST(Painting, StepsFromOtherTablesAndShortSpectraStayInBounds) {
    // Both table sets have 50 columns but different ranges; the steps from the linear set are then
    // used with the log set.
    RenderTables narrow = build_render_tables(sane_config("linear"), 2048, 48000, 50, 50, 40);
    RenderTables log = build_render_tables(sane_config("log"), 2048, 48000, 50, 50, 40);
    LevelSteps narrow_steps = build_level_steps(narrow, 0.002f);
    std::vector<float> re_im(2 * 1025, 3.0f);
    std::vector<uint8_t> row(50 * 3);
    PixelBuffer bars;
    // The mismatched steps only have to stay within the 1025 bins given; the pixels themselves are
    // not checked here.
    paint_spectrogram_row({re_im.data(), 1025, 0.002f}, log, narrow_steps, row.data());
    paint_live_fft({re_im.data(), 1025, 0.002f}, log, narrow_steps, bars);
    EXPECT_EQ(bars.width, 50u);

    // Fewer bins than the columns show: painted as the plain way paints them.
    std::vector<float> db(300);
    // Every one of the 300 dB values is that of the constant pair (3, 3), matching the view over
    // 300 bins while the linear columns reach further.
    for (size_t k = 0; k < db.size(); ++k) db[k] = magnitude_db(3.0f, 3.0f, 0.002f);
    std::vector<uint8_t> plain(row.size());
    paint_spectrogram_row({re_im.data(), 300, 0.002f}, narrow, narrow_steps, row.data());
    paint_row_from_db(db, narrow, plain.data());
    // Columns past the 300 bins must be painted as paint_row_from_db paints them from the short dB
    // vector.
    EXPECT_EQ(row, plain);
}

}  // namespace
