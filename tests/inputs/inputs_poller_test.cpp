/*
 * Drives inputs_poll_loop against in-process HTTP fakes and checks what the polls leave in the
 * shared state's input_mask and inputs_valid, which requests went out, and which [inputs] log
 * lines appeared. With ha_url set, the poller fetches /api/states/{entity} for each tile and sets
 * the tile's bit when the state is on. With inputs_url set, it hands the reply body to the mask
 * parser. The loop polls, then asks its predicate whether to go on, so a predicate can change the
 * fake or the config between polls.
 */
#include "inputs/inputs_poller.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "core/log_ring.h"
#include "fake_http_server.h"
#include "inputs/input_poll.h"
#include "state/shared_state.h"

namespace {

// Sent as the bearer token; the failure test also checks it never appears in a log line.
constexpr const char* kToken = "tok-7f3a9c";

// Answers GET /api/states/{entity} from a table; unknown entities get 404.
struct FakeHomeAssistant {
    std::map<std::string, FakeReply> states;
    // The handler captures this, so a FakeHomeAssistant has to stay at the address where it was
    // built while its server runs.
    FakeHttpServer server{[this](const std::string& request) {
        const std::string target = request_target(request);
        const std::string prefix = "/api/states/";
        if (target.rfind(prefix, 0) == 0) {
            // The part of the target after the prefix is the entity, so /api/states/switch.a looks
            // up switch.a.
            auto it = states.find(target.substr(prefix.size()));
            if (it != states.end()) return it->second;
        }
        return http_reply(404, R"({"message":"Entity not found."})");
    }};

    std::vector<std::string> asked() const {
        std::vector<std::string> targets;
        for (const auto& request : server.requests()) targets.push_back(request_target(request));
        return targets;
    }
};

// A 200 reply shaped like a Home Assistant state object; the value is spliced into the JSON text
// unchanged.
FakeReply state(const std::string& value) {
    return http_reply(200, R"({"entity_id":"x","state":")" + value + R"(","attributes":{}})");
}

SharedStatePtr make_shared_state(const Config& config) {
    return std::make_shared<SharedState>("/nonexistent/kestrolux.json", config,
                                         std::vector<std::string>{});
}

// Clearing inputs_url leaves ha_url as the only source unless a test sets inputs_url afterwards.
Config config_with(std::string ha_url, std::vector<InputLedCfg> tiles, std::string token = kToken) {
    Config config = config_default();
    config.ha_url = std::move(ha_url);
    config.ha_token = std::move(token);
    config.inputs_url.clear();
    config.input_leds = std::move(tiles);
    return config;
}

// The predicate is asked after the first poll and says stop, so exactly one poll runs.
void poll_once(const SharedStatePtr& shared) {
    inputs_poll_loop(shared, [] { return false; });
}

std::vector<std::string> inputs_log_since(size_t before) {
    std::vector<std::string> lines;
    const auto entries = log_snapshot();
    for (size_t i = before; i < entries.size(); ++i) {
        if (entries[i].line.rfind("[inputs]", 0) == 0) lines.push_back(entries[i].line);
    }
    return lines;
}

TEST(InputsPoller, OneHomeAssistantPollLightsTheTileBits) {
    FakeHomeAssistant ha;
    ha.states = {{"binary_sensor.door", state("on")}, {"switch.mic_2", state("on")},
                 {"light.caps", state("ON")},         {"sensor.flag", state("true")},
                 {"switch.off", state("off")},        {"switch.mic-3", state("on")}};
    const std::vector<InputLedCfg> tiles = {
        {0, "#ff0000", "binary_sensor.door"}, {4, "#00ff00", ""},
        {33, "#0000ff", "switch.mic_2"},      {5, "#ffffff", "light.caps"},
        {6, "#ffffff", "sensor.flag"},        {7, "#ffffff", "switch.off"},
        {31, "#ffffff", "switch.mic-3"},
    };
    // The base URL ends in two slashes, yet the expected targets begin with a single /api, so the
    // poller joins them without doubling the slash.
    auto shared = make_shared_state(config_with(ha.server.url("//"), tiles));
    shared->input_mask = 0b1000'0000;  // a stale bit the poll replaces

    poll_once(shared);

    // Bit 0 (door), bit 1 (index 33 wraps to 1) and bit 31 are on. ON, true and off do not count,
    // so bits 5, 6 and 7 stay clear and the stale bit 7 is gone: 0x80000003.
    EXPECT_EQ(shared->input_mask.load(), 0x80000003u);
    EXPECT_TRUE(shared->inputs_valid.load());
    const std::vector<std::string> expected_order = {
        "/api/states/binary_sensor.door", "/api/states/switch.mic_2", "/api/states/light.caps",
        "/api/states/sensor.flag",        "/api/states/switch.off",   "/api/states/switch.mic-3"};
    // Tiles are asked in their own order, and the tile with an empty entity sends no request.
    EXPECT_EQ(ha.asked(), expected_order);
    EXPECT_EQ(ha.server.requests().front(),
              "GET /api/states/binary_sensor.door HTTP/1.0\r\nHost: 127.0.0.1\r\n"
              "Connection: close\r\nAccept: application/json\r\n"
              "Authorization: Bearer " +
                  std::string(kToken) + "\r\n\r\n");
}

TEST(InputsPoller, EmptyTokenSendsNoAuthorization) {
    FakeHomeAssistant ha;
    ha.states = {{"switch.a", state("on")}};
    auto shared = make_shared_state(config_with(ha.server.url(), {{2, "#ffffff", "switch.a"}}, ""));
    poll_once(shared);
    EXPECT_EQ(shared->input_mask.load(), 0b100u);
    ASSERT_EQ(ha.server.requests().size(), 1u);
    EXPECT_EQ(ha.server.requests()[0].find("Authorization"), std::string::npos);
}

TEST(InputsPoller, FailedPollKeepsTheMaskAndLogsWhy) {
    FakeHomeAssistant ha;
    ha.states = {{"switch.denied", http_reply(401, "")},
                 {"switch.html", http_reply(200, "<html>nope</html>")},
                 {"switch.later", state("on")}};
    // Same port as the fake, but the https scheme alone makes the poller refuse before connecting.
    const std::string https_url = "https://127.0.0.1:" + std::to_string(ha.server.port());
    struct Case {
        std::string ha_url;
        std::vector<InputLedCfg> tiles;
        std::string logged;  // expected start of the log line
        size_t requests;     // requests that reached the server
    };
    // A 401 ends the poll before switch.later is asked. The HTML body fails only after the first
    // tile succeeds. https and tiles without entities fail before any request. An entity ID is
    // checked only when its turn comes, so the valid tile before it is still fetched.
    const Case cases[] = {
        {ha.server.url(),
         {{0, "#fff000", "switch.denied"}, {1, "#fff000", "switch.later"}},
         "[inputs] Pull fehlgeschlagen: switch.denied: HTTP 401",
         1},
        {ha.server.url(),
         {{0, "#fff000", "switch.later"}, {1, "#fff000", "switch.html"}},
         "[inputs] Pull fehlgeschlagen: switch.html: kein JSON (",
         2},
        {https_url,
         {{0, "#fff000", "switch.later"}},
         "[inputs] Pull fehlgeschlagen: switch.later: nur http:// wird unterstützt",
         0},
        {ha.server.url(),
         {{0, "#fff000", ""}, {1, "#fff000", ""}},
         "[inputs] Pull fehlgeschlagen: keine Entity in den Kacheln hinterlegt",
         0},
        {ha.server.url(),
         {},
         "[inputs] Pull fehlgeschlagen: keine Entity in den Kacheln hinterlegt",
         0},
        {ha.server.url(),
         {{0, "#fff000", "switch.later"}, {1, "#fff000", "../../api/config"}},
         "[inputs] Pull fehlgeschlagen: ../../api/config: ungültige Entity-ID",
         1},
        {ha.server.url(),
         {{0, "#fff000", "switch.x HTTP/1.0\r\nX-Injected: 1\r\n\r\nGET /"}},
         "[inputs] Pull fehlgeschlagen: switch.x HTTP/1.0\\x0D\\x0AX-Injected: 1\\x0D\\x0A"
         "\\x0D\\x0AGET /: ungültige Entity-ID",
         0},
    };
    for (const auto& c : cases) {
        // All rows share one server, so each row counts its requests as the growth from this size.
        const size_t before_requests = ha.server.requests().size();
        auto shared = make_shared_state(config_with(c.ha_url, c.tiles));
        // Bits 2, 5 and 7 lie outside every row's tiles, so any poll that wrote the mask would
        // change this value.
        shared->input_mask = 0xA5;
        // Keeps the case's line from repeating the previous case's, which the
        // log would count on one entry.
        log_push("[test] " + c.logged);
        const size_t before_log = log_snapshot().size();

        poll_once(shared);

        EXPECT_EQ(shared->input_mask.load(), 0xA5u) << c.logged;
        EXPECT_FALSE(shared->inputs_valid.load()) << c.logged;
        const auto lines = inputs_log_since(before_log);
        ASSERT_EQ(lines.size(), 1u) << c.logged;
        EXPECT_EQ(lines[0].rfind(c.logged, 0), 0u) << lines[0];
        // Neither the bearer token nor a raw newline may appear; the injection row shows CR and LF
        // escaped as \x0D\x0A.
        EXPECT_EQ(lines[0].find(kToken), std::string::npos);
        EXPECT_EQ(lines[0].find('\n'), std::string::npos);
        EXPECT_EQ(ha.server.requests().size() - before_requests, c.requests) << c.logged;
    }
    for (const auto& request : ha.server.requests()) {
        EXPECT_EQ(request.find("X-Injected"), std::string::npos);
    }
}

// A run of failures logs only its first line, and the success in between starts a new run, so the
// 503 run logs again. A failure after a success leaves inputs_valid true.
TEST(InputsPoller, LogsOnceForEachRunOfFailures) {
    FakeHomeAssistant ha;
    ha.states = {{"switch.a", http_reply(500, "")}};
    auto shared = make_shared_state(config_with(ha.server.url(), {{3, "#ffffff", "switch.a"}}));
    const size_t before_log = log_snapshot().size();

    // fail, fail, succeed, fail, fail
    int polls = 0;
    // The predicate runs after each poll. After poll 2 the entity turns on, so poll 3 succeeds.
    // After poll 3 it answers 503. At 5 the predicate stops the loop, giving five requests.
    inputs_poll_loop(shared, [&] {
        ++polls;
        if (polls == 2) ha.states["switch.a"] = state("on");
        if (polls == 3) ha.states["switch.a"] = http_reply(503, "");
        return polls < 5;
    });

    EXPECT_EQ(polls, 5);
    EXPECT_EQ(ha.server.requests().size(), 5u);
    const std::vector<std::string> expected = {"[inputs] Pull fehlgeschlagen: switch.a: HTTP 500",
                                               "[inputs] Pull fehlgeschlagen: switch.a: HTTP 503"};
    EXPECT_EQ(inputs_log_since(before_log), expected);
    // The lamps keep their last known state through the later failures.
    EXPECT_EQ(shared->input_mask.load(), 0b1000u);
    EXPECT_TRUE(shared->inputs_valid.load());
}

// The loop rereads the config for each poll. The predicate swaps the tiles to bit 9 for switch.b,
// so the second poll asks only switch.b and replaces bit 0 with bit 9.
TEST(InputsPoller, ConfigChangesTakeEffectOnTheNextPoll) {
    FakeHomeAssistant ha;
    ha.states = {{"switch.a", state("on")}, {"switch.b", state("on")}};
    auto shared = make_shared_state(config_with(ha.server.url(), {{0, "#ffffff", "switch.a"}}));
    int polls = 0;
    inputs_poll_loop(shared, [&] {
        shared->config.lock()->input_leds = {{9, "#ffffff", "switch.b"}};
        return ++polls < 2;
    });
    EXPECT_EQ(shared->input_mask.load(), 1u << 9);
    EXPECT_EQ(ha.asked(),
              (std::vector<std::string>{"/api/states/switch.a", "/api/states/switch.b"}));
}

// The generic URL goes out with its path and query as given and no Authorization, although the
// config still holds kToken and a tile entity. The index shape sets bit 4 on top of the existing
// bit 0, giving 0b10001.
TEST(InputsPoller, GenericUrlKeepsItsQueryAndSendsNoToken) {
    FakeHttpServer status(
        [](const std::string&) { return http_reply(200, R"({"index": 4, "active": true})"); });
    Config config = config_with("", {{0, "#ffffff", "switch.a"}});
    config.inputs_url = status.url("/inputs?room=studio&v=2");
    auto shared = make_shared_state(config);
    shared->input_mask = 0b1;

    poll_once(shared);

    EXPECT_EQ(shared->input_mask.load(), 0b10001u);
    EXPECT_TRUE(shared->inputs_valid.load());
    ASSERT_EQ(status.requests().size(), 1u);
    EXPECT_EQ(status.requests()[0],
              "GET /inputs?room=studio&v=2 HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
              "Accept: application/json\r\n\r\n");
}

TEST(InputsPoller, GenericFailuresAndEmptyShapes) {
    struct Case {
        FakeReply reply;
        uint32_t mask_after;
        bool valid_after;
        std::string logged;  // expected start of the log line; empty: nothing logged
    };
    // An empty inputs list still counts as a valid reading and clears the mask. A mask the parser
    // rejects logs that none of inputs, mask or index was usable.
    const Case cases[] = {
        {http_reply(200, R"({"inputs": []})"), 0, true, ""},
        {http_reply(200, R"({"mask": 4294967297})"), 1, true, ""},
        {http_reply(500, "{}"), 0xF0, false, "[inputs] Pull fehlgeschlagen: HTTP 500"},
        {http_reply(200, "not json"), 0xF0, false, "[inputs] Pull fehlgeschlagen: kein JSON: "},
        {http_reply(200, R"({"mask": -1})"), 0xF0, false,
         "[inputs] Pull fehlgeschlagen: erwartet inputs/mask/index"},
    };
    for (const auto& c : cases) {
        // The handler holds a reference to the row, which outlives this server.
        FakeHttpServer status([&](const std::string&) { return c.reply; });
        Config config = config_with("", {});
        config.inputs_url = status.url("/s");
        auto shared = make_shared_state(config);
        shared->input_mask = 0xF0;
        const size_t before_log = log_snapshot().size();

        poll_once(shared);

        EXPECT_EQ(shared->input_mask.load(), c.mask_after) << c.reply.bytes;
        EXPECT_EQ(shared->inputs_valid.load(), c.valid_after) << c.reply.bytes;
        const auto lines = inputs_log_since(before_log);
        if (c.logged.empty()) {
            EXPECT_TRUE(lines.empty()) << c.reply.bytes;
        } else {
            ASSERT_EQ(lines.size(), 1u) << c.reply.bytes;
            EXPECT_EQ(lines[0].rfind(c.logged, 0), 0u) << lines[0];
        }
    }
}

// With neither ha_url nor inputs_url, the loop still runs its three polls but leaves the mask and
// inputs_valid as they were and logs nothing.
TEST(InputsPoller, WithoutAnySourcePushedStatesStay) {
    auto shared = make_shared_state(config_with("", {{0, "#ffffff", "switch.a"}}));
    shared->input_mask = 0x1234;
    shared->inputs_valid = true;
    const size_t before_log = log_snapshot().size();
    int polls = 0;
    inputs_poll_loop(shared, [&] { return ++polls < 3; });
    EXPECT_EQ(shared->input_mask.load(), 0x1234u);
    EXPECT_TRUE(shared->inputs_valid.load());
    EXPECT_TRUE(inputs_log_since(before_log).empty());
}

// Only ASCII letters, digits, underscore, dot and dash pass, and the empty string fails. Slashes,
// spaces, percent escapes, queries and non-ASCII bytes are all refused.
TEST(EntityId, LettersDigitsUnderscoreDotDash) {
    const std::pair<const char*, bool> cases[] = {
        {"binary_sensor.studio_mic-2", true},
        {"Switch.A9", true},
        {"a/b", false},
        {"a b", false},
        {"a%2Fb", false},
        {"a?x=1", false},
        {"\xC3\xA4", false},
        {"", false},
    };
    for (const auto& [entity, valid] : cases)
        EXPECT_EQ(is_valid_entity_id(entity), valid) << entity;
}

}  // namespace
