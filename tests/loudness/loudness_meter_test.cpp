/*
 * Checks LoudnessMeter with one-channel test tones. It covers which sample rates make() accepts,
 * and that a −20 dBFS 1 kHz sine reads −23 on the momentary, short-term and integrated scales with
 * −20 dB of true peak. It also checks that momentary and short-term stay non-finite until enough
 * samples have come in, that silence gives no level and a zero peak, and that last_add_true_peak
 * covers only the latest add() while true_peak keeps the maximum of them all. Each case makes its
 * own meter, so no state carries over between cases.
 */
#include "loudness/loudness_meter.h"

#include <gtest/gtest.h>

#include <cmath>

#include "signals.h"

TEST(LoudnessMeter, AcceptsExactlyTheRatesTheLibraryCanMeter) {
    struct Case {
        uint32_t rate;
        bool made;
    };
    // Rates from 16 to 2822400 inclusive are made. One below that range, one above it and zero are
    // refused, each with the error text NoMem.
    const Case cases[] = {{15, false},     {16, true},       {48000, true},
                          {2822400, true}, {2822401, false}, {0, false}};
    for (const Case& c : cases) {
        auto meter = LoudnessMeter::make(c.rate);
        EXPECT_EQ(meter.ok(), c.made) << c.rate;
        if (!meter.ok()) {
            EXPECT_EQ(meter.error().text, "NoMem") << c.rate;
        }
    }
}

TEST(LoudnessMeter, MinusTwentyDbfsToneInOneChannelReadsMinusTwentyThree) {
    const uint32_t fs = 48000;
    auto made = LoudnessMeter::make(fs);
    ASSERT_TRUE(made.ok());
    LoudnessMeter& meter = made.value();
    const size_t block = 1024;
    // Five seconds go in as 1024-sample blocks. Passing start keeps the sine's phase continuous
    // from block to block, so no block edge adds a jump.
    for (size_t start = 0; start < 5 * fs; start += block) {
        meter.add(sine(1000.0, db_to_amplitude(-20.0), fs, block, start));
    }
    // A sine's mean square is half its peak squared, so a −20 dBFS peak is about −23 dB of mean
    // power, and the meter is expected to report that as the loudness.
    EXPECT_NEAR(meter.momentary(), -23.0, 0.1);
    EXPECT_NEAR(meter.short_term(), -23.0, 0.1);
    EXPECT_NEAR(meter.integrated(), -23.0, 0.1);
    EXPECT_NEAR(20.0 * std::log10(meter.true_peak()), -20.0, 0.1);
    EXPECT_NEAR(20.0 * std::log10(meter.last_add_true_peak()), -20.0, 0.1);
}

TEST(LoudnessMeter, HasNoValueUntilItsWindowHasFilled) {
    const uint32_t fs = 48000;
    struct Case {
        size_t samples;
        bool momentary;
        bool short_term;
    };
    // At 48 kHz, momentary first has a value at 19200 samples (0.4 s) and short-term at 144000
    // samples (3 s). One sample fewer than either leaves that value non-finite.
    const Case cases[] = {
        {0, false, false},
        {5136, false, false},  // 107 ms: the library alone would already
                               // answer about -28.7
        {19199, false, false},
        {19200, true, false},
        {143999, true, false},
        {144000, true, true},
    };
    for (const Case& c : cases) {
        auto made = LoudnessMeter::make(fs);
        ASSERT_TRUE(made.ok());
        LoudnessMeter& meter = made.value();
        meter.add(sine(1000.0, db_to_amplitude(-20.0), fs, c.samples));
        EXPECT_EQ(meter.samples_added(), c.samples);
        EXPECT_EQ(std::isfinite(meter.momentary()), c.momentary) << c.samples;
        EXPECT_EQ(std::isfinite(meter.short_term()), c.short_term) << c.samples;
        if (c.momentary) {
            EXPECT_NEAR(meter.momentary(), -23.0, 0.1) << c.samples;
        }
    }
}

TEST(LoudnessMeter, DigitalSilenceHasNoLoudnessAndNoPeak) {
    auto made = LoudnessMeter::make(48000);
    ASSERT_TRUE(made.ok());
    LoudnessMeter& meter = made.value();
    // Four seconds of zeros have zero mean power, so none of the loudness values is finite, and no
    // sample rises above zero.
    meter.add(std::vector<float>(4 * 48000, 0.0f));
    EXPECT_FALSE(std::isfinite(meter.momentary()));
    EXPECT_FALSE(std::isfinite(meter.short_term()));
    EXPECT_FALSE(std::isfinite(meter.integrated()));
    EXPECT_EQ(meter.true_peak(), 0.0);
    EXPECT_EQ(meter.last_add_true_peak(), 0.0);
}

TEST(LoudnessMeter, LastAddPeakForgetsEarlierBlocksButTruePeakKeepsThem) {
    auto made = LoudnessMeter::make(48000);
    ASSERT_TRUE(made.ok());
    LoudnessMeter& meter = made.value();
    // Each block is 4800 samples, 0.1 s, and the start offsets 4800 and 9600 continue the phase.
    // The first block is ten times louder than the other two.
    meter.add(sine(1000.0, 0.5, 48000, 4800));
    meter.add(sine(1000.0, 0.05, 48000, 4800, 4800));
    // The oversampling filter still rings with the loud block at the start of
    // the next one, so look one block later.
    meter.add(sine(1000.0, 0.05, 48000, 4800, 9600));
    EXPECT_NEAR(meter.last_add_true_peak(), 0.05, 0.002);
    EXPECT_NEAR(meter.true_peak(), 0.5, 0.02);
}
