/*
 * Tests the settings file: its exact written text, reading it back, the errors of the strict
 * reader, saving to disk and the load at startup. config_file_text writes the fields in
 * declaration order with a two-space indent and floats in their shortest form. config_deserialize
 * reads either an object or a list of values in field order, and each error gives a message with a
 * line and column. save_config goes through a temporary file, and load_startup_config falls back
 * to defaults for a missing or unparsable file, writing the defaults or keeping a .bak copy.
 */
#include "config/config_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "core/log_ring.h"
#include "json/json_reader.h"
#include "temp_dir.h"

namespace {

// The default text uses a two-space indent, fields in declaration order rather than sorted, floats
// with .0, and no trailing newline.
const char* kDefaultFileText = R"({
  "fft_input": {
    "device": "",
    "channel": 0
  },
  "loudness_input": {
    "device": "",
    "channel": 1
  },
  "fft_size": 2048,
  "audio_buffer": 1024,
  "fft_overlap": 4,
  "db_floor": -90.0,
  "db_ceil": -10.0,
  "min_freq": 20.0,
  "max_freq": 20000.0,
  "log_freq": true,
  "freq_scale": "",
  "colormap": "inferno",
  "frame_rate": 30,
  "show_fft": true,
  "show_meters": true,
  "web_port": 8080,
  "alsa_card": -1,
  "ha_url": "http://homeassistant.local",
  "ha_token": "",
  "inputs_url": "",
  "input_leds": [
    {
      "index": 3,
      "color": "#3882f6",
      "entity": "binary_sensor.tarvo_input_3"
    },
    {
      "index": 0,
      "color": "#f1c40f",
      "entity": "binary_sensor.tarvo_input_0"
    },
    {
      "index": 2,
      "color": "#e74c3c",
      "entity": "binary_sensor.tarvo_input_2"
    },
    {
      "index": 1,
      "color": "#2ecc71",
      "entity": "binary_sensor.tarvo_input_1"
    }
  ],
  "dba_cal": 0.0,
  "dba_min": -60.0,
  "dba_max": 0.0,
  "lufs_target": -23.0,
  "lufs_tolerance": 1.0,
  "lufs_transition": 4.0,
  "lufs_window_secs": 20.0
})";

}  // namespace

TEST(ConfigFile, DefaultRecordIsWrittenByteForByte) {
    // The comparison is byte for byte, so any change in field order, spacing or number form breaks
    // it.
    EXPECT_EQ(config_file_text(config_default()), kDefaultFileText);
}

TEST(ConfigFile, TextRoundTripsByteIdentical) {
    Config config = config_default();
    config.fft_input = {"hw:CARD=Rig,DEV=0", 3};
    config.db_floor = 0.1f;
    config.dba_cal = 1e-7f;
    config.lufs_target = -23.5f;
    config.alsa_card = -7;
    config.input_leds = {{5, "#ABCDEF", "say \"hi\"\n\ttab\x01 ü"}};
    config.ha_token = "secret";
    config.input_leds.push_back({31, "#000000", ""});
    std::string text = config_file_text(config);
    EXPECT_NE(text.find("\"db_floor\": 0.1,"), std::string::npos);
    EXPECT_NE(text.find("\"dba_cal\": 1e-7,"), std::string::npos);
    EXPECT_NE(text.find(R"("entity": "say \"hi\"\n\ttab\u0001 ü")"), std::string::npos);
    auto read = config_deserialize(text);
    ASSERT_TRUE(read.ok()) << read.error().text;
    // Equal records, then an equal rewritten text, show that the text form loses nothing.
    EXPECT_EQ(read.value(), config);
    EXPECT_EQ(config_file_text(read.value()), text);
}

TEST(ConfigFile, EmptyTileListIsWrittenAsBrackets) {
    Config config = config_default();
    config.input_leds.clear();
    // An empty list is written as [] followed by the comma, on the same line as its key.
    EXPECT_NE(config_file_text(config).find("\"input_leds\": [],\n"), std::string::npos);
}

TEST(ConfigReader, AcceptedForms) {
    struct Case {
        const char* text;
        std::function<void(const Config&)> check;
    };
    // Missing fields take their defaults, and unknown keys are skipped whatever their value. Key
    // matching is case-sensitive, so FFT_SIZE leaves fft_size at 2048. A short list fills the
    // leading fields in order, and a tile may be an object or a list.
    const Case cases[] = {
        {"{}", [](const Config& c) { EXPECT_EQ(c, config_default()); }},
        {R"({"input_leds": []})", [](const Config& c) { EXPECT_TRUE(c.input_leds.empty()); }},
        {R"({"FFT_SIZE": 4096, "other": [null, {"x": 1}]})",
         [](const Config& c) { EXPECT_EQ(c.fft_size, 2048u); }},
        {R"({"alsa_card": -1, "db_floor": -90, "web_port": 65535})",
         [](const Config& c) {
             EXPECT_EQ(c.alsa_card, -1);
             EXPECT_EQ(c.db_floor, -90.0f);
             EXPECT_EQ(c.web_port, 65535);
         }},
        {R"([{"device": "x", "channel": 2}])",
         [](const Config& c) {
             // A one-element list sets only fft_input; loudness_input keeps its default.
             EXPECT_EQ(c.fft_input, (InputConfig{"x", 2}));
             EXPECT_EQ(c.loudness_input, config_default().loudness_input);
         }},
        {R"({"input_leds": [{"index": 1, "color": "#fff"}, [2, "#000000"]]})",
         [](const Config& c) {
             ASSERT_EQ(c.input_leds.size(), 2u);
             // An entity left out of a tile object reads as empty, while a missing color is an
             // error, as the cases below show.
             EXPECT_EQ(c.input_leds[0].entity, "");
             EXPECT_EQ(c.input_leds[1].index, 2u);
         }},
        {R"({"lufs_tolerance": 0.1, "min_freq": 16777217})",
         [](const Config& c) {
             EXPECT_EQ(c.lufs_tolerance, 0.1f);
             // 16777217 has no float of its own and rounds to the nearest one, 16777216.
             EXPECT_EQ(c.min_freq, 16777216.0f);
         }},
        {" \r\n\t{\"ha_token\": \"\\u00fc\\ud83d\\ude00\"} \n",
         [](const Config& c) { EXPECT_EQ(c.ha_token, "ü😀"); }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.text);
        auto read = config_deserialize(test.text);
        ASSERT_TRUE(read.ok()) << read.error().text;
        test.check(read.value());
    }
}

TEST(ConfigReader, ErrorsNameTheProblemAndThePlace) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Each message names the problem and ends with a line and column. A byte order mark, comments,
    // trailing commas and duplicate keys are all refused. In the list form the sixteenth value is
    // web_port, so its 0 fails at column 138. Values beyond f32, 1e39 as well as 1e400, are
    // rejected instead of read as infinity.
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"{\n  \"fft_size\": 1,\n}", "trailing comma at line 3 column 1"},
        {"{ // note\n}", "key must be a string at line 1 column 3"},
        {"{\"fft_size\" 1}", "expected `:` at line 1 column 13"},
        {"{\"fft_size\": 1 \"x\": 2}", "expected `,` or `}` at line 1 column 16"},
        {"{\"fft_size\": 2048, \"fft_size\": 2048}",
         "duplicate field `fft_size` at line 1 column 30"},
        {"{\"fft_input\": {\"device\": \"\"}}", "missing field `channel` at line 1 column 28"},
        {"{\"input_leds\": [{\"index\": 1}]}", "missing field `color` at line 1 column 28"},
        {"{\"fft_input\": [\"\"]}",
         "invalid length 1, expected struct InputConfig with 2 elements at line 1 column 18"},
        {"{\"web_port\": 70000}",
         "invalid value: integer `70000`, expected a port number from 1 to 65535 at line 1 "
         "column 18"},
        // Port 0 would bind a random port that nobody can find.
        {"{\"web_port\": 0}",
         "invalid value: integer `0`, expected a port number from 1 to 65535 at line 1 column 14"},
        {"[{\"device\": \"\", \"channel\": 0}, {\"device\": \"\", \"channel\": 1}, 2048, 1024, 4, "
         "-90, -10, 20, 20000, true, \"log\", \"inferno\", 30, true, true, 0]",
         "invalid value: integer `0`, expected a port number from 1 to 65535 at line 1 column "
         "138"},
        {"{\"audio_buffer\": -1}", "invalid value: integer `-1`, expected u32 at line 1 column 19"},
        {"{\"fft_size\": 2048.5}",
         "invalid type: floating point `2048.5`, expected u64 at line 1 column 19"},
        {"{\"fft_size\": null}", "invalid type: null, expected u64 at line 1 column 17"},
        {"{\"colormap\": 5}", "invalid type: integer `5`, expected a string at line 1 column 14"},
        {"{\"db_floor\": \"x\"}", "invalid type: string, expected f32 at line 1 column 16"},
        {"{\"show_fft\": {}}", "invalid type: map, expected a boolean at line 1 column 14"},
        {"{\"db_ceil\": 1e400}",
         "invalid value: floating point `1e400`, expected f32 at line 1 column 17"},
        {"{\"db_ceil\": 1e39}",
         "invalid value: floating point `1e39`, expected f32 at line 1 column 16"},
        {"\"text\"", "invalid type: string, expected struct Config at line 1 column 6"},
        {"{} x", "trailing characters at line 1 column 4"},
        {"{\"ha_url\": \"a\\qb\"}", "invalid escape at line 1 column 15"},
        {"{\"ha_url\": \"a\nb\"}",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 14"},
        {"{\"ha_url\": \"\xC3\x28\"}", "invalid UTF-8 in string at line 1 column 13"},
        {"{\"input_leds\": {}}", "invalid type: map, expected a sequence at line 1 column 16"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.text);
        auto read = config_deserialize(test.text);
        ASSERT_FALSE(read.ok());
        // Messages are compared whole, so any change in wording or position breaks the test.
        EXPECT_EQ(read.error().text, test.error);
    }
}

TEST(ConfigReader, ListOfMoreThan28ValuesIsRejected) {
    // The list form of the defaults: every field's value in field order.
    const auto fields = nlohmann::ordered_json::parse(config_file_text(config_default()));
    auto values = nlohmann::ordered_json::array();
    for (const auto& item : fields.items()) values.push_back(item.value());
    ASSERT_EQ(values.size(), 28u);

    auto all = config_deserialize(values.dump());
    ASSERT_TRUE(all.ok()) << all.error().text;
    EXPECT_EQ(all.value(), config_default());

    // A 29th value, a copy of the last, is refused as trailing characters rather than ignored.
    values.push_back(values.back());
    auto one_more = config_deserialize(values.dump());
    ASSERT_FALSE(one_more.ok());
    EXPECT_NE(one_more.error().text.find("trailing characters"), std::string::npos)
        << one_more.error().text;
}

TEST(StrictJson, RejectsDeepNestingAndDuplicatesWithoutEchoingTheInput) {
    // 65 opening brackets exceed the nesting limit, which is reported at the 65th; 64 levels are
    // accepted just below.
    std::string deep(65, '[');
    deep += std::string(65, ']');
    auto nested = parse_json_strict(deep);
    ASSERT_FALSE(nested.ok());
    EXPECT_EQ(nested.error().text, "recursion limit exceeded at line 1 column 65");
    EXPECT_TRUE(parse_json_strict(std::string(64, '[') + std::string(64, ']')).ok());

    auto duplicate = parse_json_strict(R"({"secret-token": 1, "secret-token": 2})");
    ASSERT_FALSE(duplicate.ok());
    // The duplicate-key error names neither key nor value, so a secret key name is not echoed.
    EXPECT_EQ(duplicate.error().text.find("secret"), std::string::npos);

    auto truncated = parse_json_strict(R"({"ha_token": "secret-tok)");
    ASSERT_FALSE(truncated.ok());
    // A string cut off mid-way is reported by position only, without its content.
    EXPECT_EQ(truncated.error().text, "EOF while parsing a string at line 1 column 24");

    auto value = parse_json_strict(R"({"a": [1, -2, 2.5, true, null, "x"]})");
    ASSERT_TRUE(value.ok());
    // Strict parsing still gives a usable value for negatives, fractions, booleans, null and
    // strings.
    EXPECT_EQ(value.value()["a"][1].get<int>(), -2);
}

TEST(ConfigStore, SaveIsAtomicAndPrivate) {
    TempDir dir;
    std::string path = dir.file("kestrolux.json");
    write_file_text(path, "old");
    ::chmod(path.c_str(), 0644);
    ASSERT_TRUE(save_config(config_default(), path).ok());
    EXPECT_EQ(read_file_text(path), kDefaultFileText);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A temporary file that cannot be created (its name is too long, which even
    // root cannot get around): the save fails and the old file stays whole.
    std::string long_path = dir.file(std::string(250, 'k'));
    write_file_text(long_path, "old");
    Config other = config_default();
    other.fft_size = 4096;
    auto failed = save_config(other, long_path);
    EXPECT_FALSE(failed.ok());
    // The failed save leaves the old text in place, not an empty or partial file.
    EXPECT_EQ(read_file_text(long_path), "old");
}

TEST(ConfigStore, SaveIntoAMissingDirectoryFails) {
    TempDir dir;
    auto failed = save_config(config_default(), dir.file("missing/kestrolux.json"));
    ASSERT_FALSE(failed.ok());
    // The error text carries the system's message for the missing directory.
    EXPECT_NE(failed.error().text.find("No such file"), std::string::npos);
}

TEST(StartupLoad, MissingUnparsableAndGoodFiles) {
    TempDir dir;
    std::string path = dir.file("kestrolux.json");

    // A missing file gives defaults and is not flagged unreadable. The loaded record has
    // freq_scale log, while the written file keeps the empty default text.
    LoadedConfig fresh = load_startup_config(path);
    EXPECT_EQ(fresh.config.freq_scale, "log");
    EXPECT_FALSE(fresh.unreadable);
    EXPECT_EQ(read_file_text(path), kDefaultFileText);  // written unrepaired

    write_file_text(path, "{\"fft_size\": 4096,}");
    // An unparsable file gives defaults, stays as it is, and is copied to .bak; the log gets the
    // parse error with its position.
    Config fallback = load_startup_config(path).config;
    EXPECT_EQ(fallback.fft_size, 2048u);
    EXPECT_EQ(read_file_text(path), "{\"fft_size\": 4096,}");
    EXPECT_EQ(read_file_text(path + ".bak"), "{\"fft_size\": 4096,}");
    auto log = log_snapshot();
    bool logged = false;
    for (const auto& e : log) {
        logged |=
            e.line == "[config] Konnte " + path +
                          " nicht parsen (trailing comma at line 1 column 19), nutze Defaults.";
    }
    EXPECT_TRUE(logged);

    write_file_text(path, "{\"fft_size\": 3000, \"freq_scale\": \"mel\"}");
    Config good = load_startup_config(path).config;
    // A readable file is used: fft_size 3000 comes back as 4096, and mel is kept.
    EXPECT_EQ(good.fft_size, 4096u);
    EXPECT_EQ(good.freq_scale, "mel");
}

TEST(ConfigReader, AMisplacedTokenNeverAppearsInTheError) {
    // Each text puts the token where a number, a list element or an index belongs. The type error
    // names only the kind of value found, never the string's text.
    for (const char* text :
         {R"({"web_port": "secret-token"})", R"({"fft_input": ["secret-token"]})",
          R"(["secret-token"])", R"({"input_leds": [{"index": "secret-token"}]})"}) {
        auto read = config_deserialize(text);
        ASSERT_FALSE(read.ok()) << text;
        EXPECT_EQ(read.error().text.find("secret"), std::string::npos) << read.error().text;
    }
}
