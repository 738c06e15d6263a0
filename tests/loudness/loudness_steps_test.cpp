/*
 * Checks, with inputs chosen by hand, the small steps the loudness code is built from. These are
 * how the sample rate sets the publication interval, its length in seconds and a per-sample
 * smoothing factor; the factor and the energy-domain update of the long-term average; the falling
 * holds kept in LevelHolds; and that turning on flush-to-zero acts only on the thread that calls
 * it. kNoLevel and NaN appear as inputs for absent levels.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "loudness/flush_denormals.h"
#include "loudness/level_holds.h"
#include "loudness/long_term_average.h"
#include "loudness/loudness_measurement.h"

TEST(LoudnessTiming, IntervalDtAndSmoothingPerRate) {
    struct Case {
        uint32_t fs;
        uint32_t interval;
        float dt;
        float alpha_a;
    };
    // interval is fs / 10, but never below one sample, and dt is interval / fs. alpha_a fits 1 −
    // exp(−1 / (fs · 0.125)): at 16 Hz that is 1 − exp(−0.5) ≈ 0.3935, and at 48 kHz it is 1 −
    // exp(−1/6000) ≈ 0.00016665.
    const Case cases[] = {
        {48000, 4800, 0.1f, 0.00016665f},
        {44100, 4410, 0.1f, 0.00018138f},
        {16, 1, 0.0625f, 0.39346934f},     // fs / 10 would be 1 sample
        {9, 1, 0.11111111f, 0.58888770f},  // fs / 10 is 0; never publish every 0 samples
    };
    for (const Case& c : cases) {
        const LoudnessTiming t = loudness_timing(c.fs);
        EXPECT_EQ(t.interval, c.interval) << c.fs;
        EXPECT_FLOAT_EQ(t.dt, c.dt) << c.fs;
        EXPECT_NEAR(t.alpha_a, c.alpha_a, c.alpha_a * 1e-4) << c.fs;
    }
}

TEST(LongTermAverage, FactorPerPublication) {
    struct Case {
        float dt;
        float window;
        float alpha;
    };
    const float one_minus_e = 1.0f - std::exp(-1.0f);
    // The factor is 1 − exp(−dt / window), so 0.1 / 20 gives 1 − exp(−0.005) ≈ 0.0049875. Windows
    // that are zero, negative or NaN give the factor of a 0.1 s window, 1 − 1/e, just as short
    // ones do.
    const Case cases[] = {
        {0.1f, 20.0f, 0.0049875f},
        {0.1f, 0.1f, one_minus_e},
        {0.1f, 0.05f, one_minus_e},  // below 0.1 s counts as 0.1 s
        {0.1f, 0.0f, one_minus_e},
        {0.1f, -5.0f, one_minus_e},
        {0.1f, std::numeric_limits<float>::quiet_NaN(), one_minus_e},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(long_term_alpha(c.dt, c.window), c.alpha, 1e-6) << c.window;
    }
}

TEST(LongTermAverage, FirstPublicationSetsItThenItApproachesWithTheWindow) {
    LongTermAverage average;
    const float alpha = long_term_alpha(0.1f, 20.0f);
    EXPECT_NEAR(step_long_term(average, -30.0f, alpha), -30.0f, 1e-4);
    // A constant -20 after -30: one time constant (20 s = 200 publications)
    // closes 1 - 1/e of the gap in energy.
    float value = 0.0f;
    // With alpha = 1 − exp(−0.005), 200 steps leave (1 − alpha)^200 = exp(−1) of the old gap. The
    // energy therefore moves from 1e-3 to 0.01 − 0.009/e ≈ 0.00669, about −21.75 dB.
    for (int i = 0; i < 200; ++i) value = step_long_term(average, -20.0f, alpha);
    const double e_old = 1e-3, e_new = 1e-2;
    const double expected = 10.0 * std::log10(e_new + (e_old - e_new) * std::exp(-1.0));
    EXPECT_NEAR(value, expected, 0.02);
    // After 4200 steps in all, the gap left is e^−21 of the starting gap, far inside the 0.01 dB
    // tolerance.
    for (int i = 0; i < 4000; ++i) value = step_long_term(average, -20.0f, alpha);
    EXPECT_NEAR(value, -20.0f, 0.01);
}

TEST(LongTermAverage, NoValueBeforeTheFirstValueIsNoneAndAfterItNearSilence) {
    LongTermAverage average;
    EXPECT_EQ(step_long_term(average, kNoLevel, 0.5f), kNoLevel);
    EXPECT_EQ(step_long_term(average, kNoLevel, 0.5f), kNoLevel);
    EXPECT_NEAR(step_long_term(average, -20.0f, 0.5f), -20.0f, 1e-4);
    // kNoLevel before any value leaves the average empty. After a value exists, kNoLevel counts as
    // zero energy, so alpha 0.5 halves 1e-2 to 0.5e-2, about −23.01 dB.
    EXPECT_NEAR(step_long_term(average, kNoLevel, 0.5f), 10.0f * std::log10(0.5e-2f), 1e-3);
}

TEST(LevelHolds, FallPerPublicationAndRiseToNewValues) {
    struct Step {
        float tp_interval, momentary, dba;
        float tp_short, tp_long, lufs_long, dba_long;
    };
    // dt 0.1 s: 9 dB per publication for tp_short, 0.25 dB for the others.
    const Step steps[] = {
        {-1.0f, -23.0f, -40.0f, -1.0f, -1.0f, -23.0f, -40.0f},
        {kNoLevel, kNoLevel, -60.0f, -10.0f, -1.25f, -23.25f, -40.25f},
        {kNoLevel, -23.1f, -60.0f, -19.0f, -1.5f, -23.1f, -40.5f},
        {-15.0f, kNoLevel, -60.0f, -15.0f, -1.75f, -23.35f, -40.75f},
        {std::nanf(""), std::nanf(""), std::nanf(""), -24.0f, -2.0f, -23.6f, -41.0f},
    };
    LevelHolds holds;
    int n = 0;
    // Each hold jumps to a higher input and otherwise falls by its step. In the second step,
    // tp_short drops from −1 to −10, and dba_long falls from −40 to −40.25 because −60 is lower.
    // In the third step, momentary −23.1 lies above −23.25 − 0.25, so lufs_long takes it. NaN
    // inputs in the last step act as no input, so every hold falls.
    for (const Step& s : steps) {
        step_holds(holds, 0.1f, s.tp_interval, s.momentary, s.dba);
        EXPECT_NEAR(holds.tp_short, s.tp_short, 1e-4) << "step " << n;
        EXPECT_NEAR(holds.tp_long, s.tp_long, 1e-4) << "step " << n;
        EXPECT_NEAR(holds.lufs_long, s.lufs_long, 1e-4) << "step " << n;
        EXPECT_NEAR(holds.dba_long, s.dba_long, 1e-4) << "step " << n;
        ++n;
    }
}

TEST(LevelHolds, NeverFallBelowNoValue) {
    LevelHolds holds;
    for (int i = 0; i < 100; ++i) step_holds(holds, 0.1f, kNoLevel, kNoLevel, -119.0f);
    EXPECT_EQ(holds.tp_short, kNoLevel);
    EXPECT_EQ(holds.tp_long, kNoLevel);
    EXPECT_EQ(holds.lufs_long, kNoLevel);
    EXPECT_NEAR(holds.dba_long, -119.0f, 1e-5);
    // Inputs below kNoLevel never pull tp_short under it. dba_long, which had followed −119 until
    // now, falls its usual 0.25 dB to −119.25 instead of following −500.
    step_holds(holds, 0.1f, -200.0f, -300.0f, -500.0f);
    EXPECT_EQ(holds.tp_short, kNoLevel);
    EXPECT_EQ(holds.dba_long, -119.25f);
}

TEST(FlushToZero, DenormalResultsBecomeZeroOnTheCallingThreadOnly) {
    auto product = [] {
        // 1e-38 × 1e-3 = 1e-41 lies below the smallest normal float, about 1.18e-38, so the
        // product is denormal unless it is flushed. volatile keeps the compiler from computing it
        // ahead of time.
        volatile float tiny = 1e-38f;
        volatile float factor = 1e-3f;
        return tiny * factor;
    };
    float flushed = 1.0f;
    std::thread worker([&] {
        // The flush mode belongs to the floating-point state of each thread, so only this worker
        // sees it.
        enable_flush_to_zero();
        flushed = product();
    });
    worker.join();
    EXPECT_EQ(flushed, 0.0f);
    EXPECT_GT(product(), 0.0f);  // this thread keeps gradual underflow
}
