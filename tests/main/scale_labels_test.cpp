/*
 * Tests the tick rows for frequency, dB and LUFS scales, each a label with a position from 0 at
 * the low end to 1 at the high end. frequency_labels places a fixed set of round frequencies on a
 * log, mel or linear axis and drops rows that lie too close to the last kept one. The dB helpers
 * step through a range in even steps.
 */
#include "main/logic/scale_labels.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct Expected {
    const char* label;
    double pos;
};

// The row count is checked first so the indexing below stays in range. Labels must match exactly
// and positions within the tolerance.
void expect_rows(const std::vector<ScaleTickRow>& rows, const std::vector<Expected>& expected,
                 double tolerance = 5e-5) {
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].label, expected[i].label);
        EXPECT_NEAR(rows[i].pos, expected[i].pos, tolerance);
    }
}

std::vector<std::string> labels_of(const std::vector<ScaleTickRow>& rows) {
    std::vector<std::string> labels;
    for (const auto& row : rows) labels.push_back(row.label);
    return labels;
}

TEST(FrequencyLabels, LogFullRange) {
    // Log positions are log10(f / 20) / log10(1000), so 50 Hz gives 0.398 / 3 = 0.1326.
    expect_rows(frequency_labels(20, 20000, "log"),
                {{"20", 0},
                 {"50", 0.1326},
                 {"100", 0.2330},
                 {"200", 0.3333},
                 {"500", 0.4660},
                 {"1k", 0.5663},
                 {"2k", 0.6667},
                 {"5k", 0.7993},
                 {"10k", 0.8997},
                 {"20k", 1}},
                1e-4);
}

TEST(FrequencyLabels, MelSplitsIntoThreeSegments) {
    const auto rows = frequency_labels(20, 20000, "mel");
    ASSERT_EQ(rows.size(), 13u);
    EXPECT_NEAR(rows[4].pos, 0.3042, 1e-4);   // 500 Hz
    EXPECT_NEAR(rows[11].pos, 0.8035, 1e-4);  // 10 kHz
    EXPECT_EQ(rows[12].label, "20k");
    EXPECT_NEAR(rows[12].pos, 1.0, 1e-6);
}

TEST(FrequencyLabels, ThinningComparesWithTheLastKeptRow) {
    struct Case {
        float lo, hi;
        const char* scale;
        std::vector<std::string> labels;
    };
    // Linear axes get evenly spaced labels, 2k apart over 20..20000 and 100 apart over 1..1000,
    // and a range as narrow as 20..21 shows both ends. An unknown scale name gives the same labels
    // as log.
    const Case cases[] = {
        // Plain mel: 50 Hz lies 0.0151 from 20 Hz.
        {20, 10000, "mel", {"20", "100", "200", "500", "1k", "2k", "3k", "4k", "5k", "7k", "10k"}},
        {1, 24000, "mel", {"20", "50", "200", "500", "1k", "2k", "3k", "4k", "7k", "10k", "20k"}},
        {15000, 20000, "log", {"20k"}},
        {20, 20000, "linear", {"2k", "4k", "6k", "8k", "10k", "12k", "14k", "16k", "18k", "20k"}},
        {1, 1000, "linear", {"100", "200", "300", "400", "500", "600", "700", "800", "900", "1k"}},
        {20, 21, "linear", {"20", "21"}},
        {20, 20000, "bogus", {"20", "50", "100", "200", "500", "1k", "2k", "5k", "10k", "20k"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.lo << ".." << c.hi << " " << c.scale);
        EXPECT_EQ(labels_of(frequency_labels(c.lo, c.hi, c.scale)), c.labels);
    }
}

TEST(FrequencyLabels, LinearPositionsAndDegenerateRanges) {
    expect_rows(frequency_labels(20, 21, "linear"), {{"20", 0}, {"21", 1}});
    // A range that is not a number falls back to its other bound.
    const auto rows = frequency_labels(std::nanf(""), std::nanf(""), "log");
    EXPECT_TRUE(rows.empty());  // 1 .. 2 Hz holds none of the fixed frequencies
}

TEST(FrequencyLabelText, IntegersBelow1kAndKiloAbove) {
    struct Case {
        double hz;
        const char* text;
    };
    // Below 1k the value is rounded to an integer, so 999.5 prints 1000 rather than 1k. From 1k on
    // it is divided by 1000 and shown with one decimal, dropping a trailing .0: 1040 gives 1k and
    // 1060 gives 1.1k.
    for (auto c : {Case{2500, "2.5k"}, Case{2000, "2k"}, Case{500, "500"}, Case{999.5, "1000"},
                   Case{1040, "1k"}, Case{1060, "1.1k"}, Case{12000, "12k"}}) {
        EXPECT_EQ(frequency_label_text(c.hz), c.text) << c.hz;
    }
}

TEST(DbScaleTicks, StepsByRange) {
    // Positions are (value - lo) / (hi - lo), listed from top to bottom. A 60 dB range steps by
    // 10, a 16 dB range by 2 (nine rows) and a 100 dB range by 20.
    expect_rows(db_scale_ticks(-60, 0), {{"0", 1},
                                         {"-10", 5.0 / 6},
                                         {"-20", 4.0 / 6},
                                         {"-30", 0.5},
                                         {"-40", 2.0 / 6},
                                         {"-50", 1.0 / 6},
                                         {"-60", 0}});
    const auto sixteen = db_scale_ticks(0, 16);
    ASSERT_EQ(sixteen.size(), 9u);
    EXPECT_EQ(sixteen.front().label, "16");
    EXPECT_EQ(sixteen.back().label, "0");
    // A 1 dB range yields only its lower bound.
    expect_rows(db_scale_ticks(-30, -29), {{"-30", 0}});
    expect_rows(db_scale_ticks(0, 100),
                {{"100", 1}, {"80", 0.8}, {"60", 0.6}, {"40", 0.4}, {"20", 0.2}, {"0", 0}});
    // Swapped bounds: lo is the smaller one, hi at least lo + 1.
    expect_rows(db_scale_ticks(0, -1), {{"0", 1}});
}

TEST(LufsScale, SevenFixedRows) {
    expect_rows(lufs_scale_ticks(), {{"0", 1},
                                     {"-10", 0.8333333},
                                     {"-20", 0.6666667},
                                     {"-30", 0.5},
                                     {"-40", 0.33333334},
                                     {"-50", 0.16666667},
                                     {"-60", 0}});
}

}  // namespace
