#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "config/config_file.h"
#include "core/log_ring.h"
#include "http_probe.h"
#include "server_fixture.h"
#include "web/json_responses.h"

namespace {

using nlohmann::json;

const std::string kToken = "SECRET-TOKEN-4711";

ProbeAnswer get_config(ServerFixture& server) {
    return send_raw(server.port(), request_text("GET", "/api/config"));
}

ProbeAnswer post_config(ServerFixture& server, const std::string& body,
                        const std::vector<std::pair<std::string, std::string>>& extra = {}) {
    return send_raw(server.port(), request_text("POST", "/api/config", body, extra));
}

bool log_mentions(const std::string& text) {
    for (const LogEntry& entry : log_snapshot()) {
        if (entry.line.find(text) != std::string::npos) return true;
    }
    return false;
}

Config config_with_token() {
    Config config = ServerFixture::default_test_config();
    config.ha_url = "http://ha.example:8123";
    config.ha_token = kToken;
    return config;
}

TEST(WebConfig, GetAnswersEveryKeySortedWithTheTokenBlanked) {
    ServerFixture server(config_with_token());
    ProbeAnswer answer = get_config(server);
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body.find(kToken), std::string::npos);
    const std::vector<std::string> keys = {
        "alsa_card",   "audio_buffer",   "colormap",        "db_ceil",          "db_floor",
        "dba_cal",     "dba_max",        "dba_min",         "fft_input",        "fft_overlap",
        "fft_size",    "frame_rate",     "freq_scale",      "ha_token",         "ha_token_set",
        "ha_url",      "input_leds",     "inputs_url",      "log_freq",         "loudness_input",
        "lufs_target", "lufs_tolerance", "lufs_transition", "lufs_window_secs", "max_freq",
        "min_freq",    "show_fft",       "show_meters",     "web_port"};
    size_t last = 0;
    for (const std::string& key : keys) {
        size_t at = answer.body.find("\"" + key + "\":");
        ASSERT_NE(at, std::string::npos) << key;
        EXPECT_GT(at, last) << key << " out of order";
        last = at;
    }
    json value = json::parse(answer.body);
    EXPECT_EQ(value.size(), keys.size());
    EXPECT_EQ(value["ha_token"], "");
    EXPECT_EQ(value["ha_token_set"], true);
    EXPECT_NE(answer.body.find(R"("fft_input":{"channel":0,"device":""})"), std::string::npos);
    EXPECT_NE(
        answer.body.find(R"({"color":"#3882f6","entity":"binary_sensor.tarvo_input_3","index":3})"),
        std::string::npos);
}

TEST(WebConfig, RoundTripChangesTheFileAndKeepsTheToken) {
    ServerFixture server(config_with_token());
    json value = json::parse(get_config(server).body);
    value["db_floor"] = -77;
    value["lufs_tolerance"] = 0.1;
    value["input_leds"].erase(1);
    value["input_leds"].push_back(
        {{"index", 9}, {"color", "#00ff00"}, {"entity", "binary_sensor.neu"}});

    ProbeAnswer saved = post_config(server, value.dump());
    EXPECT_EQ(saved.status, 200);
    EXPECT_EQ(saved.body, R"({"ok":true})");
    EXPECT_EQ(saved.header("Content-Type"), "application/json");

    Config stored = server.stored_config();
    EXPECT_EQ(stored.db_floor, -77.0f);
    EXPECT_EQ(stored.ha_token, kToken);  // an empty token keeps the stored one
    ASSERT_EQ(stored.input_leds.size(), 4u);
    EXPECT_EQ(stored.input_leds[3].entity, "binary_sensor.neu");
    EXPECT_EQ(stored.input_leds[1].index, 2u);

    Result<Config> from_file = config_deserialize(server.config_file_text());
    ASSERT_TRUE(from_file.ok()) << from_file.error().text;
    EXPECT_EQ(from_file.value(), stored);

    json again = json::parse(get_config(server).body);
    EXPECT_EQ(again["db_floor"], -77.0);
    EXPECT_EQ(again["lufs_tolerance"], 0.10000000149011612);
    EXPECT_EQ(again["ha_token_set"], true);
    EXPECT_FALSE(server.shared().restart_needed.load());
    EXPECT_TRUE(log_mentions("[web] Konfiguration gespeichert."));
}

TEST(WebConfig, TheTokenIsKeptForItsServerAndAskedForAgainForAnother) {
    const std::string needed = "Home Assistant URL geändert – Token erneut eingeben";
    struct Case {
        std::string ha_url;
        std::string ha_token;
        std::string expected_token;  // "" with a refused save: nothing changes
        bool refused;
    };
    const std::vector<Case> cases = {
        {"http://ha.example:8123", "", kToken, false},
        {"http://HA.example:8123/lovelace", "", kToken, false},
        {"http://ha.example:8123", "NEW", "NEW", false},
        {"", "", kToken, false},  // no server: the token goes nowhere and stays
        {"http://evil.example", "OWN", "OWN", false},
        {"http://evil.example:8123", "", "", true},
        {"http://ha.example:9999", "", "", true},
        {"http://ha.example", "", "", true},
        {"https://ha.example:8123", "", "", true},
        {"http://ha.example:8123@evil.example", "", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ha_url + " " + c.ha_token);
        ServerFixture server(config_with_token());
        const std::string file_before = server.config_file_text();
        const Config stored_before = server.stored_config();
        json value = json::parse(get_config(server).body);
        value["ha_url"] = c.ha_url;
        value["ha_token"] = c.ha_token;
        value["db_floor"] = -55;
        ProbeAnswer answer = post_config(server, value.dump());
        if (c.refused) {
            EXPECT_EQ(answer.status, 400);
            EXPECT_EQ(answer.body, error_json(needed));
            // The same refusal in a row is counted on one line: "… (2×)".
            EXPECT_TRUE(
                log_snapshot().back().line.starts_with("[web] Config-Update abgelehnt: " + needed))
                << log_snapshot().back().line;
            EXPECT_EQ(server.stored_config(), stored_before);
            EXPECT_EQ(server.config_file_text(), file_before);
            EXPECT_EQ(server.shared().config_generation.load(), 0u);
        } else {
            EXPECT_EQ(answer.body, R"({"ok":true})");
            EXPECT_EQ(server.stored_config().ha_url, c.ha_url);
            EXPECT_EQ(server.stored_config().ha_token, c.expected_token);
            EXPECT_EQ(config_deserialize(server.config_file_text()).value().ha_token,
                      c.expected_token);
        }
    }
}

TEST(WebConfig, RestartNeededOnlyForCaptureAndBufferSettings) {
    struct Case {
        std::string key;
        json value;
        bool restart;
    };
    const std::vector<Case> cases = {
        {"web_port", 8081, false},
        {"frame_rate", 25, false},
        {"db_floor", -80, false},
        {"colormap", "magma", false},
        {"fft_size", 4096, true},
        {"audio_buffer", 2048, true},
        {"fft_input", {{"device", "hw:Test"}, {"channel", 0}}, true},
        {"fft_input", {{"device", ""}, {"channel", 1}}, true},
        {"loudness_input", {{"device", "hw:Test"}, {"channel", 1}}, true},
        {"loudness_input", {{"device", ""}, {"channel", 0}}, true},
    };
    for (const Case& c : cases) {
        ServerFixture server;
        json value = json::parse(get_config(server).body);
        value[c.key] = c.value;
        EXPECT_EQ(post_config(server, value.dump()).body, R"({"ok":true})") << c.key;
        EXPECT_EQ(server.shared().restart_needed.load(), c.restart) << c.key << " " << c.value;
        // Nothing clears the flag again.
        post_config(server, get_config(server).body);
        EXPECT_EQ(server.shared().restart_needed.load(), c.restart) << c.key;
    }
}

TEST(WebConfig, MissingKeysTakeDefaultsAndUnknownKeysAreIgnored) {
    Config start = ServerFixture::default_test_config();
    start.db_floor = -50.0f;
    ServerFixture server(start);
    EXPECT_EQ(post_config(server, R"({"frame_rate":99,"ha_token_set":true})").status, 200);
    Config stored = server.stored_config();
    EXPECT_EQ(stored.frame_rate, 60u);  // sanitized
    EXPECT_EQ(stored.db_floor, -90.0f);
    EXPECT_EQ(stored.input_leds.size(), 4u);
}

std::string chunked(const std::string& body, size_t piece) {
    std::string out;
    for (size_t pos = 0; pos < body.size(); pos += piece) {
        std::string part = body.substr(pos, piece);
        char size[20];
        std::snprintf(size, sizeof size, "%zx", part.size());
        out += std::string(size) + "\r\n" + part + "\r\n";
    }
    return out + "0\r\n\r\n";
}

TEST(WebConfig, BadBodiesChangeNothingAndNeverLeakTheToken) {
    const std::string big_value(70000, 'a');
    const std::string deep = std::string(20000, '[') + std::string(20000, ']');
    const std::string head =
        "POST /api/config HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    auto with_length = [&](const std::string& extra, const std::string& body) {
        return head + extra + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    struct Case {
        std::string name;
        std::string request;
        int status;
    };
    const std::vector<Case> cases = {
        {"null", with_length("", "null"), 400},
        {"empty object in a list", with_length("", "[null]"), 400},
        {"duplicate key", with_length("", R"({"fft_size":2048,"fft_size":1024})"), 400},
        {"wrong type", with_length("", R"({"fft_size":null})"), 400},
        {"text for a number", with_length("", R"({"frame_rate":"30"})"), 400},
        {"port out of range", with_length("", R"({"web_port":70000})"), 400},
        {"port zero", with_length("", R"({"web_port":0})"), 400},
        {"number beyond double", with_length("", R"({"db_floor":1e400})"), 400},
        {"deep nesting", with_length("", R"({"unknown":)" + deep + "}"), 400},
        {"truncated with token", with_length("", R"({"ha_url":"http://x","ha_token":")" + kToken),
         400},
        {"token then error", with_length("", R"({"ha_token":")" + kToken + R"(","fft_size":-1})"),
         400},
        {"invalid UTF-8", with_length("", "{\"ha_token\":\"" + kToken + "\xff\"}"), 400},
        {"no length", head + "\r\n", 400},
        {"oversized", with_length("", R"({"colormap":")" + big_value + R"("})"), 413},
        {"gzip", with_length("Content-Encoding: gzip\r\n", "\x1f\x8b\x08\x00"), 415},
        {"chunked oversized",
         head + "Transfer-Encoding: chunked\r\n\r\n" +
             chunked(R"({"colormap":")" + big_value + "\"}", 4000),
         413},
        {"foreign origin", with_length("Origin: http://evil.example\r\n", R"({"db_floor":-50})"),
         403},
        {"null origin", with_length("Origin: null\r\n", R"({"db_floor":-50})"), 403},
    };
    for (const Case& c : cases) {
        ServerFixture server(config_with_token());
        const std::string file_before = server.config_file_text();
        const Config stored_before = server.stored_config();
        const uint64_t generation = server.shared().config_generation.load();
        ProbeAnswer answer = send_raw(server.port(), c.request);
        EXPECT_EQ(answer.status, c.status) << c.name << ": " << answer.body;
        EXPECT_EQ(answer.header("Content-Type"), "application/json") << c.name;
        json error = json::parse(answer.body, nullptr, false);
        ASSERT_TRUE(error.is_object()) << c.name << ": " << answer.body;
        EXPECT_EQ(error["ok"], false) << c.name;
        EXPECT_TRUE(error["error"].is_string()) << c.name;
        EXPECT_EQ(answer.body.find(kToken), std::string::npos) << c.name;
        EXPECT_EQ(server.config_file_text(), file_before) << c.name;
        EXPECT_EQ(server.stored_config(), stored_before) << c.name;
        EXPECT_EQ(server.shared().config_generation.load(), generation) << c.name;
        EXPECT_FALSE(log_mentions(kToken)) << c.name;
    }
}

TEST(WebConfig, ChunkedBodyWithinTheLimitIsAccepted) {
    ServerFixture server;
    std::string body = R"({"db_floor":-66})";
    std::string request =
        "POST /api/config HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n"
        "Connection: close\r\n\r\n" +
        chunked(body, 5);
    EXPECT_EQ(send_raw(server.port(), request).body, R"({"ok":true})");
    EXPECT_EQ(server.stored_config().db_floor, -66.0f);
}

TEST(WebConfig, SameOriginAndNoOriginMayPost) {
    ServerFixture server;
    std::string host = "127.0.0.1:" + std::to_string(server.port());
    std::string request = "POST /api/config HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" +
                          host +
                          "\r\nConnection: close\r\nContent-Length: 16\r\n\r\n{\"db_floor\":-55}";
    EXPECT_EQ(send_raw(server.port(), request).body, R"({"ok":true})");
    EXPECT_EQ(server.stored_config().db_floor, -55.0f);
}

TEST(WebConfig, RejectedBodyIsLoggedWithTheParserMessage) {
    ServerFixture server;
    ProbeAnswer answer = post_config(server, R"({"fft_size":null})");
    ASSERT_EQ(answer.status, 400);
    std::string message = json::parse(answer.body)["error"];
    EXPECT_NE(message.find(" at line 1 column "), std::string::npos) << message;
    EXPECT_EQ(log_snapshot().back().line,
              "[web] Config-Update abgelehnt (ungültiges JSON): " + message);
}

TEST(WebConfig, FailedWriteIsReportedButTheConfigurationIsLive) {
    TempDir dir;
    ServerFixture server(ServerFixture::default_test_config(), {},
                         dir.file("missing/kestrolux.json"));
    ProbeAnswer answer = post_config(server, R"({"db_floor":-44})");
    EXPECT_EQ(answer.status, 500);
    json error = json::parse(answer.body);
    EXPECT_EQ(error["ok"], false);
    const std::string text = error["error"];
    EXPECT_EQ(text.rfind("Config speichern fehlgeschlagen: kann " + server.config_path() +
                             " nicht speichern (anlegen): No such file",
                         0),
              0u)
        << text;
    EXPECT_EQ(server.stored_config().db_floor, -44.0f);
    EXPECT_EQ(server.shared().config_generation.load(), 1u);
    EXPECT_EQ(log_snapshot().back().line.rfind(
                  "[web] Config speichern fehlgeschlagen (" + server.config_path() + "): ", 0),
              0u);
}

}  // namespace
