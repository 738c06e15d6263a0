#include "loudness/loudness_measurement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "signals.h"

namespace {

constexpr uint32_t kRate = 48000;

LoudnessMeasurement make_measurement(LoudnessSettings settings = {}) {
    auto made = LoudnessMeasurement::make(kRate, settings);
    EXPECT_TRUE(made.ok());
    return std::move(made.value());
}

// Feeds `seconds` of a 1 kHz tone in blocks of `block` samples; answers every publication.
std::vector<Levels> feed_tone(LoudnessMeasurement& m, double amplitude, double seconds,
                              size_t block = 1024, size_t* position = nullptr) {
    std::vector<Levels> published;
    size_t start = position ? *position : 0;
    const size_t end = start + static_cast<size_t>(seconds * kRate);
    for (; start < end; start += block) {
        if (auto levels = m.measure(sine(1000.0, amplitude, kRate, block, start))) {
            published.push_back(*levels);
        }
    }
    if (position) *position = start;
    return published;
}

}  // namespace

TEST(LoudnessMeasurement, BlocksOf1024PublishEveryFifthBlockAndDropTheRemainder) {
    LoudnessMeasurement m = make_measurement();
    const std::vector<float> block(1024, 0.0f);
    std::vector<int> publishing_blocks;
    for (int i = 1; i <= 20; ++i) {
        if (m.measure(block)) publishing_blocks.push_back(i);
    }
    EXPECT_EQ(publishing_blocks, (std::vector<int>{5, 10, 15, 20}));

    // One block larger than the interval publishes once, not twice.
    LoudnessMeasurement big = make_measurement();
    EXPECT_TRUE(big.measure(std::vector<float>(2 * 4800 + 100, 0.0f)).has_value());
    EXPECT_FALSE(big.measure(std::vector<float>(4700, 0.0f)).has_value());
    EXPECT_TRUE(big.measure(std::vector<float>(100, 0.0f)).has_value());
}

TEST(LoudnessMeasurement, MinusTwentyDbfsToneReadsMinusTwentyThreeLufs) {
    LoudnessMeasurement m = make_measurement();
    const auto published = feed_tone(m, db_to_amplitude(-20.0), 4.0);
    ASSERT_FALSE(published.empty());
    const Levels& last = published.back();
    EXPECT_NEAR(last.momentary, -23.0f, 0.1f);
    EXPECT_NEAR(last.short_term, -23.0f, 0.1f);
    EXPECT_NEAR(last.integrated, -23.0f, 0.1f);
    EXPECT_NEAR(last.true_peak_db, -20.0f, 0.1f);
    EXPECT_NEAR(last.tp_short, -20.0f, 0.1f);
    EXPECT_NEAR(last.lufs_long, -23.0f, 0.1f);

    // Publications before the windows filled carry no value rather than a low one.
    for (const Levels& levels : published) {
        const bool momentary_known = levels.momentary > -119.0f;
        const bool short_known = levels.short_term > -119.0f;
        if (momentary_known) {
            EXPECT_NEAR(levels.momentary, -23.0f, 0.1f);
        }
        if (short_known) {
            EXPECT_NEAR(levels.short_term, -23.0f, 0.1f);
        }
    }
    EXPECT_EQ(published[2].momentary, kNoLevel);    // 0.32 s of audio
    EXPECT_NE(published[3].momentary, kNoLevel);    // 0.43 s
    EXPECT_EQ(published[27].short_term, kNoLevel);  // 2.98 s
    EXPECT_NE(published[28].short_term, kNoLevel);  // 3.09 s
}

TEST(LoudnessMeasurement, FullScaleToneGivesDbaThreeDecibelsBelowCalibration) {
    struct Case {
        float dba_cal;
    };
    for (const Case c : {Case{0.0f}, Case{100.0f}, Case{-12.5f}}) {
        LoudnessMeasurement m = make_measurement({c.dba_cal, 20.0f, true});
        const auto published = feed_tone(m, 1.0, 2.0);
        ASSERT_FALSE(published.empty());
        EXPECT_NEAR(published.back().dba, c.dba_cal - 3.01f, 0.05f) << c.dba_cal;
        EXPECT_NEAR(published.back().dba_long, c.dba_cal - 3.01f, 0.05f) << c.dba_cal;
    }
}

TEST(LoudnessMeasurement, DigitalSilenceHasNoLoudnessAndDbaSinksToCalibrationMinus120) {
    LoudnessMeasurement m = make_measurement({94.0f, 20.0f, true});
    const std::vector<float> silence(1024, 0.0f);
    Levels last;
    for (int i = 0; i < 5 * 47; ++i) {
        if (auto levels = m.measure(silence)) last = *levels;
    }
    EXPECT_EQ(last.momentary, kNoLevel);
    EXPECT_EQ(last.short_term, kNoLevel);
    EXPECT_EQ(last.integrated, kNoLevel);
    EXPECT_EQ(last.true_peak_db, kNoLevel);
    EXPECT_EQ(last.tp_short, kNoLevel);
    EXPECT_NEAR(last.long_term, -120.0f, 1e-3f);
    EXPECT_NEAR(last.dba, 94.0f - 120.0f, 1e-3f);
}

TEST(LoudnessMeasurement, PeakHoldsFallAfterALoudBlock) {
    LoudnessMeasurement m = make_measurement();
    // One interval with a single -1 dBFS sample in its middle, then silence.
    std::vector<float> burst(4800, 0.0f);
    burst[2400] = static_cast<float>(db_to_amplitude(-1.0));
    auto first = m.measure(burst);
    ASSERT_TRUE(first.has_value());
    EXPECT_NEAR(first->tp_short, -1.0f, 0.05f);
    EXPECT_NEAR(first->tp_long, -1.0f, 0.05f);
    auto second = m.measure(std::vector<float>(4800, 0.0f));
    ASSERT_TRUE(second.has_value());
    EXPECT_NEAR(second->tp_short, first->tp_short - 9.0f, 1e-4f);
    EXPECT_NEAR(second->tp_long, first->tp_long - 0.25f, 1e-4f);
    EXPECT_EQ(second->true_peak_db, first->true_peak_db);  // since start, not a hold
}

TEST(LoudnessMeasurement, HiddenMetersFreezeEverything) {
    LoudnessMeasurement m = make_measurement();
    size_t position = 0;
    feed_tone(m, db_to_amplitude(-20.0), 1.0, 1024, &position);
    m.apply_settings({0.0f, 20.0f, false});
    // Loud audio while hidden is dropped unmeasured.
    EXPECT_TRUE(feed_tone(m, 1.0, 2.0, 1024, &position).empty());
    m.apply_settings({0.0f, 20.0f, true});
    const auto resumed = feed_tone(m, db_to_amplitude(-20.0), 0.2, 1024, &position);
    ASSERT_FALSE(resumed.empty());
    EXPECT_NEAR(resumed.front().true_peak_db, -20.0f, 0.1f);
    EXPECT_NEAR(resumed.front().momentary, -23.0f, 0.1f);
}

TEST(LoudnessMeasurement, NewWindowChangesTheFactorButKeepsTheAverage) {
    LoudnessMeasurement m = make_measurement({0.0f, 20.0f, true});
    EXPECT_NEAR(m.alpha_long(), 0.0049875f, 1e-6f);
    size_t position = 0;
    auto before = feed_tone(m, db_to_amplitude(-20.0), 1.0, 1024, &position);
    m.apply_settings({0.0f, 0.05f, true});
    EXPECT_NEAR(m.alpha_long(), 1.0f - std::exp(-1.0f), 1e-6f);
    m.apply_settings({3.0f, 0.05f, true});  // other settings leave the factor alone
    EXPECT_NEAR(m.alpha_long(), 1.0f - std::exp(-1.0f), 1e-6f);
    // Ten decibels louder: the average lags behind the momentary loudness.
    auto after = feed_tone(m, db_to_amplitude(-10.0), 0.1, 1024, &position);
    ASSERT_FALSE(before.empty());
    ASSERT_EQ(after.size(), 1u);
    // The average carries on from where it stood; only the step size changed.
    const double avg = std::pow(10.0, before.back().long_term / 10.0);
    const double e = std::pow(10.0, after.front().momentary / 10.0);
    const double expected = 10.0 * std::log10(avg + (1.0 - std::exp(-1.0)) * (e - avg));
    EXPECT_NEAR(after.front().long_term, expected, 0.01);
    EXPECT_LT(after.front().long_term, after.front().momentary - 0.5f);
}

// The long-term average starts from the first momentary value, not from the
// placeholder of the meter's first 400 ms: a programme on target shows on
// target from the start. Silence once it runs pulls it down as before.
TEST(LoudnessMeasurement, LongTermStartsFromTheFirstMomentaryValue) {
    struct Case {
        const char* what;
        double silence_before_s;
        double tone_s;
        double silence_after_s;
    };
    const Case cases[] = {
        {"steady tone", 0.0, 3.0, 0.0},
        {"silence, then the tone", 2.0, 3.0, 0.0},
        {"the tone, then silence", 0.0, 2.0, 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoudnessMeasurement m = make_measurement({0.0f, 20.0f, true});
        size_t position = 0;
        std::vector<Levels> published = feed_tone(m, 0.0, c.silence_before_s, 1024, &position);
        const size_t silent = published.size();
        const auto tone = feed_tone(m, db_to_amplitude(-20.0), c.tone_s, 1024, &position);
        published.insert(published.end(), tone.begin(), tone.end());
        const size_t toned = published.size();
        const auto after = feed_tone(m, 0.0, c.silence_after_s, 1024, &position);
        published.insert(published.end(), after.begin(), after.end());

        size_t first_value = 0;
        while (first_value < published.size() && published[first_value].momentary == kNoLevel) {
            EXPECT_EQ(published[first_value].long_term, kNoLevel) << "publication " << first_value;
            ++first_value;
        }
        ASSERT_GE(first_value, silent);
        ASSERT_LT(first_value, toned);
        EXPECT_NEAR(published[first_value].long_term, published[first_value].momentary, 1e-3f);
        for (size_t i = first_value + 1; i < toned; ++i) {
            if (silent == 0) {
                EXPECT_NEAR(published[i].long_term, -23.0f, 0.05f) << "publication " << i;
            } else {
                // The first value came from a window still mostly silent: from
                // there the average rises towards the tone.
                EXPECT_GT(published[i].long_term, published[i - 1].long_term)
                    << "publication " << i;
                EXPECT_LT(published[i].long_term, -23.0f) << "publication " << i;
            }
        }
        // Once the tone has left the momentary window (the filter's ringing
        // may still give a value far below -100 for a while), each
        // publication keeps 1 - alpha of the average's energy.
        const float step_db = 10.0f * std::log10(1.0f - m.alpha_long());
        size_t no_value_after = 0;
        for (size_t i = toned; i < published.size(); ++i) {
            if (published[i].momentary > -100.0f) continue;
            EXPECT_NEAR(published[i].long_term, published[i - 1].long_term + step_db, 1e-3f)
                << "publication " << i;
            ++no_value_after;
        }
        if (c.silence_after_s > 0) EXPECT_GT(no_value_after, 20u);
    }
}
