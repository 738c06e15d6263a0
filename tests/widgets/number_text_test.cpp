/*
 * Table tests for number_setting_text, which writes a value with at most the given decimals, and
 * number_setting_step, which moves a value by one step and keeps it in its range.
 */
#include "number_text.h"

#include <gtest/gtest.h>

TEST(NumberSettingText, RoundsHalfAwayAndWritesShortestPlainText) {
    struct Case {
        float value;
        int decimals;
        const char* expected;
    };
    // Halves round away from zero (12.5 to 13, -0.5 to -1, -2.25 to -2.3), a result of zero prints
    // without a sign (-0.04 to 0), trailing zeros are dropped (0.5 with three decimals is 0.5),
    // and large values print in full, without an exponent.
    const Case cases[] = {
        {20, 0, "20"},
        {2.0f, 1, "2"},
        {12.5f, 1, "12.5"},
        {0.25f, 1, "0.3"},
        {12.5f, 0, "13"},
        {-0.5f, 0, "-1"},
        {-0.4f, 0, "0"},
        {-0.04f, 1, "0"},
        {-2.25f, 1, "-2.3"},
        {0.1f, 1, "0.1"},
        {24000, 0, "24000"},
        {1.5f, 1, "1.5"},
        {0.5f, 3, "0.5"},
        {16777216, 0, "16777216"},
        {1e10f, 0, "10000000000"},
        {-3.75f, 1, "-3.8"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(number_setting_text(c.value, c.decimals), c.expected)
            << c.value << " with decimals " << c.decimals;
    }
}

TEST(NumberSettingStep, KeepsInsideTheRangeAndLandsOnBounds) {
    // The LUFS window row: 1..120 in steps of 5.
    float v = 1;
    std::vector<float> up;
    // Starting at 1 with step 5, entry i is 6 + 5i: entry 22 is 116, entry 23 would be 121 and is
    // clamped to 120, and entry 24 stays there.
    for (int i = 0; i < 25; ++i) up.push_back(v = number_setting_step(v, 5, 1, 120));
    EXPECT_EQ(up[0], 6);
    EXPECT_EQ(up[22], 116);
    EXPECT_EQ(up[23], 120);
    EXPECT_EQ(up[24], 120);
    // Steps start from the current value, not from a grid: 120 down is 115, and 4 down clamps to
    // 1.
    EXPECT_EQ(number_setting_step(120, -5, 1, 120), 115);
    EXPECT_EQ(number_setting_step(4, -5, 1, 120), 1);
    // Outside the range from the configuration: the first click brings it in.
    EXPECT_EQ(number_setting_step(30000, -500, 0, 24000), 24000);
    EXPECT_EQ(number_setting_step(30000, 500, 0, 24000), 24000);
    // Minimum above maximum: every click yields the minimum.
    EXPECT_EQ(number_setting_step(5, 1, 10, 2), 10);
    EXPECT_EQ(number_setting_step(5, -1, 10, 2), 10);
}
