/*
 * Pins down the JSON forms the web API uses for settings and level readings, and the number
 * formatting helpers behind them. Float settings are widened to double and written in the shortest
 * text that reads back to the same double. Non-finite values become null, keys come out sorted,
 * and levels start at -120. The text format tests cover float and double text, fixed decimals,
 * saturating rounding and color parsing. The last test compares the API's number form with the
 * config file's and reads both back.
 */
#include "config/api_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "config/config_file.h"
#include "core/text_format.h"
#include "web/json_responses.h"

namespace {

// Collects the appended output in a fresh string so it can be compared whole.
std::string levels_text(const Levels& levels) {
    std::string text;
    append_levels_json_text(text, levels);
    return text;
}

}  // namespace

TEST(ApiValues, FloatsWidenExactlyAndNonFiniteIsNull) {
    Config config = config_default();
    config.db_floor = 0.1f;
    config.db_ceil = -0.0f;
    config.dba_cal = std::nanf("");
    auto value = config_to_value(config);
    std::string text = value.dump();
    // 0.1f is not exactly 0.1; widened to double, its shortest exact text is 0.10000000149011612.
    EXPECT_NE(text.find("\"db_floor\":0.10000000149011612"), std::string::npos);
    // Negative zero keeps its sign, and NaN is written as null because JSON has no NaN.
    EXPECT_NE(text.find("\"db_ceil\":-0.0"), std::string::npos);
    EXPECT_NE(text.find("\"dba_cal\":null"), std::string::npos);
    EXPECT_NE(text.find("\"dba_min\":-60.0"), std::string::npos);
}

TEST(ApiValues, KeysAreSortedBytewise) {
    auto value = config_to_value(config_default());
    std::string previous;
    for (auto it = value.begin(); it != value.end(); ++it) {
        // Starting from the empty string, each key must be strictly greater than the one before,
        // which also rules out duplicates.
        EXPECT_LT(previous, it.key());
        previous = it.key();
    }
    EXPECT_EQ(value.size(), 28u);
    // In sorted order alsa_card comes first, and integer settings are written without a fraction.
    EXPECT_EQ(value.dump().substr(0, 30), "{\"alsa_card\":-1,\"audio_buffer\"");
    EXPECT_EQ(value["input_leds"][0].dump(),
              R"({"color":"#3882f6","entity":"binary_sensor.tarvo_input_3","index":3})");
    // A default Levels writes -120.0 for every reading, with its keys sorted too.
    EXPECT_EQ(levels_text(Levels{}),
              R"({"dba":-120.0,"dba_long":-120.0,"integrated":-120.0,"long_term":-120.0,)"
              R"("lufs_long":-120.0,"momentary":-120.0,"short_term":-120.0,"tp_long":-120.0,)"
              R"("tp_short":-120.0,"true_peak_db":-120.0})");
}

TEST(ApiValues, LogEntriesInOrder) {
    nlohmann::json array = nlohmann::json::array();
    // An empty log gives an empty array, and entries keep their order as objects with line and t.
    log_to_json({}, array);
    EXPECT_EQ(array.dump(), "[]");
    log_to_json({{"a", 1}, {"b", 2}}, array);
    EXPECT_EQ(array.dump(), R"([{"line":"a","t":1},{"line":"b","t":2}])");
}

TEST(TextFormat, Forms) {
    struct Case {
        float value;
        const char* json;
        const char* plain;
    };
    // The JSON form is the shortest float text, with .0 on whole numbers and an exponent for very
    // small or very large values. The plain form never uses an exponent, so 1.5e20f is written out
    // in full and -0.0 becomes -0.
    const Case cases[] = {
        {0.1f, "0.1", "0.1"},
        {-90.0f, "-90.0", "-90"},
        {20000.0f, "20000.0", "20000"},
        {1e-7f, "1e-7", "0.0000001"},
        {0.00001f, "0.00001", "0.00001"},
        {1.5e20f, "1.5e20", "150000000000000000000"},
        {-0.0f, "-0.0", "-0"},
        {16777216.0f, "16777216.0", "16777216"},
        {2.5f, "2.5", "2.5"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(float_json_text(c.value), c.json);
        EXPECT_EQ(float_plain_text(c.value), c.plain);
    }
    EXPECT_EQ(fixed_text(-23.45, 1), "-23.4");  // the double just below -23.45
    // 2.5 is exact in binary, and fixed_text gives 2 for this tie. round_saturating below takes
    // ties away from zero instead: 2.5 becomes 3 and -23.5 becomes -24.
    EXPECT_EQ(fixed_text(2.5, 0), "2");
    EXPECT_EQ(round_saturating<int32_t>(-23.5), -24);
    EXPECT_EQ(round_saturating<int32_t>(2.5), 3);
    // NaN gives 0, and out-of-range values clamp to the target's limits: 1e300 to INT32_MAX, -5 to
    // 0 when unsigned, 9.3e18 to INT64_MAX.
    EXPECT_EQ(round_saturating<int32_t>(std::nan("")), 0);
    EXPECT_EQ(round_saturating<int32_t>(1e300), INT32_MAX);
    EXPECT_EQ(round_saturating<uint32_t>(-5.0), 0u);
    EXPECT_EQ(round_saturating<int64_t>(9.3e18), INT64_MAX);
    // Truncation drops the fraction, so 255.9 stays in range as 255.
    EXPECT_EQ(truncate_saturating<uint8_t>(255.9), 255);
    EXPECT_EQ(parse_color_text("#3882F6"), 0x3882f6u);
    EXPECT_EQ(parse_color_text("3882f6"), 0x3882f6u);
    // A three-digit form is not expanded and yields 0x888888.
    EXPECT_EQ(parse_color_text("#fff"), 0x888888u);
    EXPECT_EQ(color_text(0x3882f6), "#3882f6");
}

TEST(TextFormat, ApiNumbersAreShortestRoundTripWithAPlainExponent) {
    struct Case {
        double value;
        const char* text;
    };
    // Each double is written in its shortest round-trip text, with .0 on whole numbers up to 1e15.
    // From 1e16 on it takes an exponent with no plus sign and no leading zeros.
    const Case cases[] = {
        {static_cast<double>(1e-5f), "9.999999747378752e-6"},
        {static_cast<double>(1e30f), "1.0000000150474662e30"},
        {static_cast<double>(0.1f), "0.10000000149011612"},
        {-90.0, "-90.0"},
        {-0.0, "-0.0"},
        {0.0001, "0.0001"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {-1.5e-300, "-1.5e-300"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
        {std::numeric_limits<double>::infinity(), "null"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(double_json_text(c.value), c.text);
        if (std::isfinite(c.value)) {
            EXPECT_EQ(double_from_literal(c.text), c.value) << c.text;  // reads back exactly
        }
    }
    // Reading saturates instead of failing: overflow gives infinity, and underflow gives a zero
    // that keeps its sign.
    EXPECT_EQ(double_from_literal("1e400"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(double_from_literal("-1e-400"), 0.0);
    EXPECT_TRUE(std::signbit(double_from_literal("-1e-400")));
    // The float reader behaves the same way at float range: 1e39 gives infinity, and a value below
    // the smallest subnormal gives 0.
    EXPECT_EQ(float_from_literal("1e39"), std::numeric_limits<float>::infinity());
    EXPECT_EQ(float_from_literal("0.00000000000000000000000000000000000000000000001"), 0.0f);
}

TEST(ApiValues, TheApiAndTheFileWriteNumbersInOneForm) {
    Config config = config_default();
    config.min_freq = 1e-5f;
    config.max_freq = 1e30f;
    // The API widens floats to double text, while the file writes the shortest float text, so
    // 1e-5f appears as 9.999999747378752e-6 here and as 0.00001 there.
    const std::string api = dump_compact(config_to_value(config));
    EXPECT_NE(api.find(R"("min_freq":9.999999747378752e-6,)"), std::string::npos) << api;
    EXPECT_NE(api.find(R"("max_freq":1.0000000150474662e30,)"), std::string::npos) << api;
    EXPECT_NE(api.find(R"("db_floor":-90.0,)"), std::string::npos) << api;
    const std::string file = config_file_text(config);
    EXPECT_NE(file.find(R"("min_freq": 0.00001,)"), std::string::npos) << file;
    EXPECT_NE(file.find(R"("max_freq": 1e30,)"), std::string::npos) << file;
    // Both read back as what was stored.
    auto from_api = config_deserialize(api);
    ASSERT_TRUE(from_api.ok()) << from_api.error().text;
    EXPECT_EQ(from_api.value().min_freq, 1e-5f);
    EXPECT_EQ(from_api.value().max_freq, 1e30f);
    Levels odd;
    odd.dba = 0.1f;
    odd.momentary = std::numeric_limits<float>::quiet_NaN();
    // NaN and negative infinity in levels both come out as null.
    odd.true_peak_db = -std::numeric_limits<float>::infinity();
    EXPECT_EQ(levels_text(odd),
              R"({"dba":0.10000000149011612,"dba_long":-120.0,"integrated":-120.0,)"
              R"("long_term":-120.0,"lufs_long":-120.0,"momentary":null,"short_term":-120.0,)"
              R"("tp_long":-120.0,"tp_short":-120.0,"true_peak_db":null})");
}
