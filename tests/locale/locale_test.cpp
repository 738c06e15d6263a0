/*
 * Checks that every place the program turns numbers into text, or text into numbers, gives the
 * same bytes under a German locale, which uses a decimal comma, as under the default one.
 * number_rows builds one lambda per place. The test runs them all in the default locale, then
 * again while a ProcessLocale switch is in scope, and compares them row by row. Afterwards it
 * checks some texts outright. Those checks pick rows by index, so reordering number_rows changes
 * what they test.
 */
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <string>
#include <vector>

#include "built_locale.h"
#include "config/api_values.h"
#include "config/config_file.h"
#include "config/saved_settings.h"
#include "core/text_format.h"
#include "json/json_reader.h"
#include "main/logic/refresh_logic.h"
#include "main/logic/scale_labels.h"
#include "number_text.h"
#include "temp_dir.h"
#include "web/api_routes.h"
#include "web/http_date.h"
#include "web/json_responses.h"

namespace {

// The value a German user types into the settings page: every one has a
// fraction, which a reader following the locale would cut off at the point.
const char* kPostedBody =
    R"({"lufs_target": -18.5, "lufs_transition": 2.5, "dba_cal": 0.7, "db_floor": -92.25,)"
    R"( "min_freq": 1e-5, "max_freq": 1.5E4, "ha_url": ""})";

// The bits of a float, so that reader rows compare exactly what was read.
std::string bits_of(float value) { return std::to_string(std::bit_cast<uint32_t>(value)); }
std::string bits_of(double value) { return std::to_string(std::bit_cast<uint64_t>(value)); }

// Floats with fractions or large exponents, so a writer that followed the locale would print
// commas.
Config record_with_fractions() {
    Config config = config_default();
    config.lufs_target = -18.5f;
    config.lufs_transition = 2.5f;
    config.dba_cal = 0.7f;
    config.min_freq = 1e-5f;
    config.max_freq = 1e30f;
    return config;
}

// Values chosen to show rounding: -0.04 prints as -0.0 and -23.45 as -23.5 in the level texts.
Levels levels_with_fractions() {
    Levels levels;
    levels.momentary = -18.04f;
    levels.short_term = -0.04f;
    levels.integrated = -23.45f;
    levels.true_peak_db = -1.25f;
    levels.dba = 65.5f;
    levels.long_term = -18.0f;
    return levels;
}

// bytes is called afresh each time, so the same lambda runs under whichever locale is active then.
struct Row {
    const char* name;
    std::function<std::string()> bytes;
};

// Every place where the program reads or writes a number as text.
std::vector<Row> number_rows() {
    return {
        {"configuration reader",
         [] {
             auto read = config_deserialize(kPostedBody);
             // A failed read returns its error text as the row, so a read that fails in only one
             // locale shows up as a mismatch.
             if (!read) return "error: " + read.error().text;
             const Config& c = read.value();
             return bits_of(c.lufs_target) + " " + bits_of(c.lufs_transition) + " " +
                    bits_of(c.dba_cal) + " " + bits_of(c.db_floor) + " " + bits_of(c.min_freq) +
                    " " + bits_of(c.max_freq);
         }},
        {"request body reader",
         [] {
             // -1e-400 lies below the smallest double; its bits record whatever the reader makes
             // of it in either locale.
             auto read = parse_json_strict(R"({"volume": 2.5, "tiny": -1e-400, "count": 12})");
             if (!read) return "error: " + read.error().text;
             const auto& v = read.value();
             return bits_of(v["volume"].get<double>()) + " " + bits_of(v["tiny"].get<double>()) +
                    " " + v["count"].dump();
         }},
        {"literal readers",
         [] {
             // 1e39 is beyond float range; the row records its bits under both locales.
             return bits_of(double_from_literal("-18.5")) + " " +
                    bits_of(float_from_literal("0.7")) + " " + bits_of(float_from_literal("1e39"));
         }},
        {"POST /api/config",
         [] {
             // The temporary directory receives the written config file, which the row appends
             // after the response body and the stored values.
             TempDir dir;
             SharedState shared(dir.file("kestrolux.json"), config_default(), {});
             WebResponse answer = handle_post_config(shared, kPostedBody);
             Config stored = shared.config.copy();
             return answer.body + " " + bits_of(stored.lufs_target) + " " +
                    bits_of(stored.lufs_transition) + " " + bits_of(stored.dba_cal) + "\n" +
                    read_file_text(dir.file("kestrolux.json"));
         }},
        {"dialog number texts",
         [] {
             return std::to_string(parse_unsigned_text("+2048", UINT64_MAX).value_or(0)) + " " +
                    number_setting_text(-23.45f, 1) + " " + number_setting_text(1.25f, 1) + " " +
                    number_setting_text(20.5f, 0) + " " + number_setting_text(3e20f, 0);
         }},
        {"configuration writer", [] { return config_file_text(record_with_fractions()); }},
        {"GET /api/config value",
         [] { return dump_compact(config_to_value(record_with_fractions())); }},
        {"GET /api/status levels",
         [] {
             std::string text;
             append_levels_json_text(text, levels_with_fractions());
             return text;
         }},
        {"level texts",
         [] {
             LevelSettings settings;
             settings.lufs_target = -18.5f;
             settings.lufs_window_secs = 20.5f;
             const LevelTexts t = level_texts(levels_with_fractions(), settings);
             return t.momentary + "|" + t.short_term + "|" + t.integrated + "|" + t.true_peak +
                    "|" + t.dba + "|" + t.long_term + "|" + t.long_term_caption;
         }},
        {"scale labels",
         [] {
             std::string out;
             for (const auto& rows :
                  {frequency_labels(20, 20000, "log"), frequency_labels(1000, 4000, "linear"),
                   db_scale_ticks(-60.5f, 0.5f)}) {
                 for (const auto& row : rows) out += row.label + " ";
             }
             return out + frequency_label_text(2500) + " " + frequency_label_text(1060);
         }},
        {"plain and fixed texts",
         [] {
             // Expected here: 0.1, 0.0000001 without an exponent, -0.0, 1235, -40, and 1e30f
             // widened to double with its float error visible.
             return float_plain_text(0.1f) + " " + float_plain_text(1e-7f) + " " +
                    fixed_text(-0.04, 1) + " " + fixed_text(1234.5678, 0) + " " +
                    whole_number_text(-40.0) + " " + double_json_text(1e30f);
         }},
        {"HTTP date and colour", [] { return http_date(784111777) + " " + color_text(0xff0800); }},
    };
}

TEST(Locale, EveryNumberTextIsTheSameUnderAGermanCLocale) {
    GermanLocale german;
    std::vector<std::string> in_c;
    // Reference bytes, taken before the locale is switched.
    for (const Row& row : number_rows()) in_c.push_back(row.bytes());
    {
        // Rows are rebuilt and run while the German locale is in force within this block.
        ProcessLocale switched(german);
        const std::vector<Row> rows = number_rows();
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].bytes(), in_c[i]) << rows[i].name;
        }
    }
    // And the texts themselves are the right ones, with a full stop.
    const std::vector<Row> rows = number_rows();
    // Row 3 is POST /api/config; its text includes the written file, where the values must appear
    // with a full stop.
    EXPECT_NE(rows[3].bytes().find(R"("lufs_target": -18.5,)"), std::string::npos);
    EXPECT_NE(rows[3].bytes().find(R"("dba_cal": 0.7,)"), std::string::npos);
    // Row 8 holds the level texts rounded to one place; the caption shows the 20.5 s window as 20
    // s.
    EXPECT_EQ(rows[8].bytes(),
              "-18.0 LUFS|-0.0 LUFS|-23.5 LUFS|-1.2 dBTP|65.5 dB|-18.0 LUFS|"
              "Langzeit 20 s \u00b7 Ziel -18.5 LUFS");
    EXPECT_EQ(rows[10].bytes(), "0.1 0.0000001 -0.0 1235 -40 1.0000000150474662e30");
    EXPECT_EQ(rows[11].bytes(), "Sun, 06 Nov 1994 08:49:37 GMT #ff0800");
}

}  // namespace
