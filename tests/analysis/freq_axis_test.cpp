/*
 * Tests how spectrogram columns map to FFT bin ranges and how a FreqAxis converts between a
 * fraction 0..1 along the axis and a frequency. build_bin_ranges takes the column count, FFT size,
 * sample rate, scale text and frequency bounds, and gives one BinRange per column. make_freq_axis
 * builds the axis that axis_fraction_to_freq and freq_to_axis_fraction both read. The last test
 * checks that these two conversions undo each other.
 */
#include "viz/freq_axis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "viz/bin_ranges.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// One call of build_bin_ranges, with the expected range of each column from the lowest frequency
// up.
struct RangeCase {
    const char* name;
    uint32_t columns, fft_size, rate;
    std::string scale;
    float min_freq, max_freq;
    std::vector<BinRange> expected;
};

TEST(BinRanges, WorkedExamples) {
    const std::vector<RangeCase> cases = {
        {"linear, lo raised to 1",
         3,
         1024,
         48000,
         "linear",
         0,
         20000,
         {{0, 107}, {107, 320}, {320, 427}}},
        {"log 20..20k",
         5,
         2048,
         48000,
         "log",
         20,
         20000,
         {{1, 2}, {2, 11}, {11, 64}, {64, 360}, {360, 853}}},
        {"unknown scale text is log",
         5,
         2048,
         48000,
         "LOG",
         20,
         20000,
         {{1, 2}, {2, 11}, {11, 64}, {64, 360}, {360, 853}}},
        // One column spans t = -0.5..0.5: lo up to the middle of the axis.
        {"single column", 1, 1024, 48000, "linear", 1, 20001, {{0, 213}}},
        {"no columns", 0, 2048, 48000, "log", 20, 20000, {}},
        // max_freq is cut to rate / 2, so the last column ends on the last bin.
        {"max above nyquist", 2, 1024, 48000, "linear", 1, 96000, {{0, 256}, {256, 512}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(build_bin_ranges(c.columns, c.fft_size, c.rate, c.scale, c.min_freq, c.max_freq),
                  c.expected)
            << c.name;
    }
}

// 20 Hz is less than one bin width of 23.4375 Hz, so the lowest columns all fall on bin 1.
// Neighbouring columns overlap by one border bin rather than leaving gaps.
TEST(BinRanges, DefaultAxisOf700Columns) {
    auto ranges = build_bin_ranges(700, 2048, 48000, "log", 20, 20000);
    ASSERT_EQ(ranges.size(), 700u);
    EXPECT_EQ(ranges[0], (BinRange{1, 1}));
    EXPECT_EQ(ranges[1], (BinRange{1, 1}));
    EXPECT_EQ(ranges[10], (BinRange{1, 1}));
    EXPECT_EQ(ranges.back(), (BinRange{849, 853}));
    for (size_t i = 1; i < ranges.size(); ++i) {
        EXPECT_EQ(ranges[i].first, ranges[i - 1].last) << "neighbours share their border bin";
    }
}

TEST(BinRanges, MaxAtOrBelowLoBecomesLoPlusOne) {
    // lo 1000, hi 1001: every column lands on the bin of about 1000 Hz.
    for (float max_freq : {1000.0f, 500.0f, kNaN}) {
        auto ranges = build_bin_ranges(4, 2048, 48000, "linear", 1000, max_freq);
        // A NaN bound ends on bin 1024, the Nyquist bin of a 2048 FFT. Bounds of 1000 and 500 give
        // the single bin 43, which sits at about 1000 Hz.
        uint32_t expected_last = std::isnan(max_freq) ? 1024u : 43u;
        EXPECT_EQ(ranges.front().first, 43u) << max_freq;
        EXPECT_EQ(ranges.back().last, expected_last) << max_freq;
    }
}

TEST(BinRanges, NonFiniteBoundsStayWithinTheSpectrum) {
    // Every pairing of NaN, infinities, zero and a huge bound, also with rate 0, must give ordered
    // ranges that never pass bin 512 of a 1024 FFT.
    const float values[] = {kNaN, kInf, -kInf, 0.0f, 1e30f};
    for (const char* scale : {"log", "linear", "mel"}) {
        for (float lo : values) {
            for (float hi : values) {
                for (uint32_t rate : {0u, 48000u}) {
                    for (const BinRange& r : build_bin_ranges(7, 1024, rate, scale, lo, hi)) {
                        EXPECT_LE(r.first, r.last);
                        EXPECT_LE(r.last, 512u) << scale << " " << lo << " " << hi;
                    }
                }
            }
        }
    }
}

TEST(FreqAxis, MelSplitsIntoThreeLogSegmentsOnlyForWideRanges) {
    // With 20..20000 Hz the mel axis splits at about 30.4 % and 80.4 % of its length, where the
    // frequency is 500 Hz and 10000 Hz.
    FreqAxis wide = make_freq_axis(FreqScale::mel, 20, 20000);
    ASSERT_TRUE(wide.mel_split);
    EXPECT_NEAR(wide.split_low, 0.304f, 0.0005f);
    EXPECT_NEAR(wide.split_high, 0.804f, 0.0005f);
    EXPECT_NEAR(axis_fraction_to_freq(wide, wide.split_low), 500.0f, 0.01f);
    EXPECT_NEAR(axis_fraction_to_freq(wide, wide.split_high), 10000.0f, 0.5f);
    EXPECT_NEAR(axis_fraction_to_freq(wide, 0.0f), 20.0f, 0.001f);
    EXPECT_NEAR(axis_fraction_to_freq(wide, 1.0f), 20000.0f, 1.0f);

    for (auto [lo, hi] : {std::pair{600.0f, 20000.0f}, std::pair{20.0f, 8000.0f}}) {
        FreqAxis plain = make_freq_axis(FreqScale::mel, lo, hi);
        EXPECT_FALSE(plain.mel_split) << lo << " " << hi;
        float t = 0.37f;
        // An unsplit mel axis runs linearly in mel from mel_lo over mel_span. The expected value
        // converts back to hertz with 700 (10^(m / 2595) - 1).
        float mel = plain.mel_lo + t * plain.mel_span;
        EXPECT_FLOAT_EQ(axis_fraction_to_freq(plain, t),
                        700.0f * (std::pow(10.0f, mel / 2595.0f) - 1.0f));
    }
}

// The scale labels place their ticks with freq_to_axis_fraction; these are the
// positions the frequency axis under the spectrogram must show.
TEST(FreqAxis, ForwardPositionsForScaleLabels) {
    struct Case {
        FreqScale scale;
        float lo, hi, freq, pos;
    };
    // For log 20..20000 Hz the fraction is log10(f / 20) / 3, so 1000 Hz gives log10(50) / 3 =
    // 0.5663 and 50 Hz gives log10(2.5) / 3 = 0.1326.
    const Case cases[] = {
        {FreqScale::log, 20, 20000, 20, 0.0f},       {FreqScale::log, 20, 20000, 50, 0.1326f},
        {FreqScale::log, 20, 20000, 1000, 0.5663f},  {FreqScale::log, 20, 20000, 10000, 0.8997f},
        {FreqScale::log, 20, 20000, 20000, 1.0f},    {FreqScale::mel, 20, 20000, 500, 0.3042f},
        {FreqScale::mel, 20, 20000, 10000, 0.8035f}, {FreqScale::mel, 20, 10000, 50, 0.0151f},
        {FreqScale::linear, 1, 1001, 501, 0.5f},
    };
    for (const auto& c : cases) {
        FreqAxis axis = make_freq_axis(c.scale, c.lo, c.hi);
        EXPECT_NEAR(freq_to_axis_fraction(axis, c.freq), c.pos, 0.00006f) << c.freq;
    }
}

TEST(FreqAxis, ForwardAndBackAgree) {
    for (FreqScale scale : {FreqScale::log, FreqScale::linear, FreqScale::mel}) {
        for (auto [lo, hi] :
             {std::pair{20.0f, 20000.0f}, std::pair{20.0f, 10000.0f}, std::pair{1.0f, 24000.0f}}) {
            FreqAxis axis = make_freq_axis(scale, lo, hi);
            // A round trip through frequency must come back within 2e-4 of t for every scale and
            // range.
            for (float t = 0.0f; t <= 1.0f; t += 0.05f) {
                float freq = axis_fraction_to_freq(axis, t);
                EXPECT_NEAR(freq_to_axis_fraction(axis, freq), t, 2e-4f)
                    << static_cast<int>(scale) << " " << lo << " " << hi << " t=" << t;
            }
        }
    }
}

}  // namespace
