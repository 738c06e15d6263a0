#include "loudness/a_weighting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "signals.h"

namespace {

// The analog IEC 61672 A curve, 0 dB at 1 kHz.
double analog_a_db(double f) {
    const double f1 = 20.598997, f2 = 107.65265, f3 = 737.86223, f4 = 12194.217;
    const double f_sq = f * f;
    const double ra =
        f4 * f4 * f_sq * f_sq /
        ((f_sq + f1 * f1) * std::sqrt((f_sq + f2 * f2) * (f_sq + f3 * f3)) * (f_sq + f4 * f4));
    return 20.0 * std::log10(ra) + 2.0;
}

// The bilinear transform without pre-warping maps digital f onto analog
// (fs / pi) tan(pi f / fs), and the design is normalised at digital 1 kHz.
double bilinear_design_db(double f, uint32_t fs) {
    auto warped = [fs](double x) {
        return fs / std::numbers::pi * std::tan(std::numbers::pi * x / fs);
    };
    return analog_a_db(warped(f)) - analog_a_db(warped(1000.0));
}

}  // namespace

TEST(AWeighting, FollowsTheAnalogCurveWellBelowNyquist) {
    struct Case {
        uint32_t fs;
        double f;
        double tolerance_db;
    };
    const Case cases[] = {
        {48000, 31.5, 0.05}, {48000, 100, 0.02},   {48000, 1000, 0.001}, {48000, 2000, 0.05},
        {44100, 31.5, 0.05}, {44100, 250, 0.02},   {44100, 1000, 0.001}, {96000, 4000, 0.05},
        {96000, 63, 0.05},   {16000, 1000, 0.001},
    };
    for (const Case& c : cases) {
        const AWeighting filter = design_a_weighting(c.fs);
        EXPECT_NEAR(a_weighting_response_db(filter, c.f, c.fs), analog_a_db(c.f), c.tolerance_db)
            << c.f << " Hz at " << c.fs << " Hz";
    }
}

TEST(AWeighting, HighFrequenciesBendAsTheUnwarpedBilinearDesignGives) {
    struct Case {
        uint32_t fs;
        double f;
        double design_db;  // what the unwarped design gives (the analog curve differs)
        double analog_db;
    };
    const Case cases[] = {
        {48000, 10000, -3.71, -2.49},
        {48000, 16000, -13.14, -6.71},
        {44100, 10000, -3.99, -2.49},
    };
    for (const Case& c : cases) {
        const AWeighting filter = design_a_weighting(c.fs);
        const double got = a_weighting_response_db(filter, c.f, c.fs);
        EXPECT_NEAR(got, bilinear_design_db(c.f, c.fs), 0.02) << c.f << " Hz at " << c.fs;
        EXPECT_NEAR(got, c.design_db, 0.02) << c.f << " Hz at " << c.fs;
        EXPECT_NEAR(analog_a_db(c.f), c.analog_db, 0.02) << c.f;
    }
}

TEST(AWeighting, StoredCoefficientsKeepTheSymmetricNumeratorAndGainInSectionOne) {
    const AWeighting filter = design_a_weighting(48000);
    // Section 1 carries the 1 kHz gain, so its numerator is no longer K^2/a0
    // but still symmetric: b1 = -2 b0 for the double zero at DC.
    EXPECT_FLOAT_EQ(filter.sections[0].b1, -2.0f * filter.sections[0].b0);
    EXPECT_FLOAT_EQ(filter.sections[1].b1, -2.0f * filter.sections[1].b0);
    EXPECT_FLOAT_EQ(filter.sections[2].b1, 2.0f * filter.sections[2].b0);
    for (const Biquad& q : filter.sections) {
        EXPECT_EQ(q.s1, 0.0f);
        EXPECT_EQ(q.s2, 0.0f);
    }
}

TEST(AWeighting, TimeDomainGainAtOneKilohertzIsOne) {
    const uint32_t fs = 48000;
    AWeighting filter = design_a_weighting(fs);
    const auto x = sine(1000.0, 1.0, fs, fs);
    double sum_sq = 0.0;
    size_t counted = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        const float y = a_weighting_step(filter, x[i]);
        if (i >= fs / 2) {  // after the 20 Hz poles have settled
            sum_sq += double{y} * y;
            ++counted;
        }
    }
    EXPECT_NEAR(10.0 * std::log10(sum_sq / counted), -3.0103, 0.01);
}
