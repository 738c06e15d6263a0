#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "core/log_ring.h"
#include "http_probe.h"
#include "server_fixture.h"
#include "web/web_server.h"

namespace {

void expect_common_headers(const ProbeAnswer& answer, const std::string& what) {
    EXPECT_EQ(answer.values("Content-Type").size(), 1u) << what;
    ASSERT_EQ(answer.values("Date").size(), 1u) << what;
    EXPECT_TRUE(std::regex_match(
        answer.header("Date"),
        std::regex(
            R"((Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} \d\d:\d\d:\d\d GMT)")))
        << what << ": " << answer.header("Date");
    EXPECT_EQ(answer.values("Server").size(), 1u) << what;
}

TEST(WebRoutes, RouteTableMatchesMethodAndRawTargetExactly) {
    ServerFixture server;
    struct Case {
        std::string method;
        std::string target;
        int status;
        std::string content_type;
    };
    const std::string json = "application/json";
    const std::string html = "text/html; charset=utf-8";
    const std::string text = "text/plain; charset=UTF-8";
    const std::vector<Case> cases = {
        {"GET", "/", 200, html},
        {"GET", "/index.html", 200, html},
        {"GET", "/api/config", 200, json},
        {"GET", "/api/status", 200, json},
        {"GET", "/api/devices", 200, json},
        {"GET", "/api/log", 200, json},
        {"GET", "/api/status?x=1", 404, text},
        {"GET", "/api/status/", 404, text},
        {"GET", "/API/STATUS", 404, text},
        {"GET", "/%61pi/status", 404, text},
        {"GET", "/index.html?", 404, text},
        {"GET", "//", 404, text},
        {"GET", "/index.htm", 404, text},
        {"GET", "/nothing", 404, text},
        {"HEAD", "/", 404, text},
        {"PUT", "/api/config", 404, text},
        {"DELETE", "/api/config", 404, text},
        {"OPTIONS", "/", 404, text},
        {"PATCH", "/api/config", 404, text},
        {"POST", "/", 404, text},
        {"POST", "/api/status", 404, text},
        {"POST", "/api/config/", 404, text},
        {"POST", "/api/config?x=1", 404, text},
        {"GET", "/api/restart", 404, text},
    };
    for (const Case& c : cases) {
        std::string what = c.method + " " + c.target;
        ProbeAnswer answer = send_raw(server.port(), request_text(c.method, c.target));
        EXPECT_EQ(answer.status, c.status) << what;
        if (c.method == "HEAD") {
            EXPECT_EQ(answer.header("Content-Type"), c.content_type) << what;
            continue;
        }
        EXPECT_EQ(answer.header("Content-Type"), c.content_type) << what;
        expect_common_headers(answer, what);
        if (c.status == 404) {
            EXPECT_EQ(answer.body, "not found") << what;
        }
    }
}

TEST(WebRoutes, PageIsTheGermanSettingsDocument) {
    ServerFixture server;
    ProbeAnswer page = send_raw(server.port(), request_text("GET", "/"));
    ProbeAnswer same = send_raw(server.port(), request_text("GET", "/index.html"));
    EXPECT_EQ(page.body, same.body);
    EXPECT_NE(page.body.find("<html lang=\"de\">"), std::string::npos);
    EXPECT_NE(page.body.find("<title>Kestrolux – Einstellungen</title>"), std::string::npos);
    // Everything is inline: no outside scripts, styles or images.
    EXPECT_EQ(page.body.find("src=\"http"), std::string::npos);
    EXPECT_EQ(page.body.find("href=\"http"), std::string::npos);
}

// Requests the library cannot parse never reach the router; it answers them
// itself (with a Date, but no Server header of ours) and closes.
TEST(WebRoutes, LibraryRefusesWhatItCannotParse) {
    ServerFixture server;
    ProbeAnswer garbage = send_raw(server.port(), "NOT A REQUEST\r\n\r\n");
    EXPECT_EQ(garbage.status, 400);
    EXPECT_EQ(garbage.values("Date").size(), 1u);
    EXPECT_EQ(garbage.values("Connection"), std::vector<std::string>{"close"});
    ProbeAnswer http2 = send_raw(server.port(), "GET / HTTP/2.0\r\nHost: x\r\n\r\n");
    EXPECT_EQ(http2.status, 505);
}

TEST(WebRoutes, StatusDevicesAndLogAnswers) {
    ServerFixture server;
    {
        auto levels = server.shared().levels.lock();
        levels->momentary = 0.1f;
        levels->dba = -42.5f;
    }
    server.shared().input_mask = 5;
    server.shared().synthetic = true;
    ProbeAnswer status = send_raw(server.port(), request_text("GET", "/api/status"));
    EXPECT_EQ(status.body,
              R"({"inputs":5,"loudness":{"dba":-42.5,"dba_long":-120.0,"integrated":-120.0,)"
              R"("long_term":-120.0,"lufs_long":-120.0,"momentary":0.10000000149011612,)"
              R"("short_term":-120.0,"tp_long":-120.0,"tp_short":-120.0,"true_peak_db":-120.0},)"
              R"("restart_needed":false,"synthetic":true})");

    ProbeAnswer devices = send_raw(server.port(), request_text("GET", "/api/devices"));
    EXPECT_EQ(devices.body, R"(["hw:Test","Gerät ü"])");

    // One line with broken UTF-8 and control characters must not break the log.
    log_push("[test] kaputt \xff\xfe \x01 <b>fett</b>");
    log_push("[test] danach");
    ProbeAnswer log = send_raw(server.port(), request_text("GET", "/api/log"));
    ASSERT_EQ(log.status, 200);
    auto entries = nlohmann::json::parse(log.body);
    ASSERT_TRUE(entries.is_array());
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries.back()["line"], "[test] danach");
    EXPECT_TRUE(entries.back()["t"].is_number_unsigned());
    EXPECT_EQ(entries[entries.size() - 2]["line"],
              "[test] kaputt \xEF\xBF\xBD\xEF\xBF\xBD \x01 <b>fett</b>");
}

// Every status answer shows the levels as they are at that moment, down to the
// sign of a zero, however many answers went out with the levels before.
TEST(WebRoutes, StatusFollowsEveryChangeOfTheLevels) {
    ServerFixture server;
    struct Case {
        float momentary;
        std::string text;
    };
    const Case cases[] = {
        {0.0f, R"("momentary":0.0,)"},   {0.0f, R"("momentary":0.0,)"},
        {-0.0f, R"("momentary":-0.0,)"}, {-23.4f, R"("momentary":-23.399999618530273,)"},
        {0.0f, R"("momentary":0.0,)"},
    };
    for (const Case& c : cases) {
        server.shared().levels.lock()->momentary = c.momentary;
        const std::string body = send_raw(server.port(), request_text("GET", "/api/status")).body;
        EXPECT_NE(body.find(c.text), std::string::npos) << c.text << " in " << body;
    }
}

// Clients that vanish cost at most one log line each: none while their
// request was still arriving, one when their answer could not go out, and the
// same line repeated is counted on one entry.
TEST(WebRoutes, VanishedClientsCostAtMostOneLogLineAndServingGoesOn) {
    ServerFixture server;
    log_push("[test] vorher");
    const std::string half_body =
        "POST /api/config HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\n{\"db_";
    for (int i = 0; i < 30; ++i) {
        ProbeConnection connection(server.port());
        connection.send(i % 2 == 0 ? "GET /api/status HTTP/1.1\r\nHost: 12" : half_body);
        connection.reset();
    }
    {
        // The routes wait for the configuration while their clients reset.
        auto config = server.shared().config.lock();
        for (int i = 0; i < 10; ++i) {
            ProbeConnection connection(server.port());
            connection.send(request_text("GET", "/api/config"));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            connection.reset();
        }
    }
    EXPECT_EQ(send_raw(server.port(), request_text("GET", "/api/status")).status, 200);
    std::vector<LogEntry> entries = log_snapshot();
    while (!entries.empty() && entries.front().line != "[test] vorher") {
        entries.erase(entries.begin());
    }
    ASSERT_FALSE(entries.empty());
    ASSERT_LE(entries.size(), 2u);
    if (entries.size() == 2) {
        EXPECT_EQ(
            entries[1].line.rfind(
                "[web] Antwort für GET /api/config fehlgeschlagen: Connection reset by peer", 0),
            0u)
            << entries[1].line;
    }
}

TEST(WebRoutes, SecondServerOnTheSamePortFailsAndSaysWhy) {
    ServerFixture first;
    auto shared =
        std::make_shared<SharedState>("/nonexistent/k.json", Config{}, std::vector<std::string>{});
    WebServer second(shared);
    Result<int> bound = second.bind("127.0.0.1", static_cast<uint16_t>(first.port()));
    ASSERT_FALSE(bound.ok());
    EXPECT_EQ(bound.error().text, "Address already in use");
}

TEST(WebRoutes, ThreadLogsWhenThePortCannotBeOpened) {
    ServerFixture first;
    // The thread binds all addresses; the fixture holds the loopback one.
    auto shared =
        std::make_shared<SharedState>("/nonexistent/k.json", Config{}, std::vector<std::string>{});
    WebServer server(shared);
    web_server_thread(server, static_cast<uint16_t>(first.port()));
    auto log = log_snapshot();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().line, "[web] Konnte Port " + std::to_string(first.port()) +
                                   " nicht öffnen: Address already in use");
}

}  // namespace
