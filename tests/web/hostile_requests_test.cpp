#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "core/log_ring.h"
#include "http_probe.h"
#include "server_fixture.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A complete request of its own, hidden in the body of another: served, it
// would light inputs 0 and 3.
const std::string kSmuggled =
    "POST /api/inputs HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 10\r\n\r\n{\"mask\":9}";

std::string post_head(int port, const std::string& extra) {
    return "POST /api/config HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + extra;
}

// Every answer the connection gives until the server closes it.
std::vector<ProbeAnswer> answers_until_closed(ProbeConnection& connection) {
    std::vector<ProbeAnswer> answers;
    for (;;) {
        ProbeAnswer answer = connection.read_answer();
        if (answer.status == 0) return answers;
        answers.push_back(answer);
    }
}

// What a cross-site <form enctype="multipart/form-data"> sends: a text field
// whose value holds padding and then a whole second request without Origin.
// Neither the form post nor the request in its body may reach a route.
TEST(HostileRequests, MultipartFormsNeverSmuggleASecondRequest) {
    for (size_t padding : {size_t{0}, size_t{1}, size_t{1000}, size_t{4093}, size_t{8190},
                           size_t{16000}, size_t{60000}}) {
        for (const std::string origin :
             {"Origin: http://evil.example\r\n", "Origin: null\r\n", ""}) {
            ServerFixture server;
            const std::string file_before = server.config_file_text();
            const std::string body = "--B\r\nContent-Disposition: form-data; name=\"x\"\r\n\r\n" +
                                     std::string(padding, 'p') + "\r\n\r\n" + kSmuggled +
                                     "\r\n--B--\r\n";
            ProbeConnection connection(server.port());
            connection.send(post_head(server.port(), origin) +
                            "Content-Type: multipart/form-data; boundary=B\r\n"
                            "Content-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body);
            const std::string what = std::to_string(padding) + " " + origin;
            ProbeAnswer first = connection.read_answer();
            // Another page's post is refused unread; a body that is no JSON is
            // refused after it was read whole.
            EXPECT_EQ(first.status, origin.empty() ? 400 : 403) << what << first.body;
            // Whatever the connection still does, it never serves the hidden request.
            connection.send(request_text("GET", "/api/status"));
            for (const ProbeAnswer& next : answers_until_closed(connection)) {
                EXPECT_EQ(next.body.find("\"ok\":true"), std::string::npos) << what;
            }
            EXPECT_EQ(server.shared().input_mask.load(), 0u) << what;
            EXPECT_EQ(server.config_file_text(), file_before) << what;
        }
    }
}

// A head whose body could be read in two ways is refused and its connection
// closed, so what follows is never taken for a request of its own.
TEST(HostileRequests, AmbiguousFramingIsRefusedAndClosed) {
    const std::string json = R"({"db_floor":-50})";
    const std::string length = "Content-Length: " + std::to_string(json.size()) + "\r\n";
    struct Case {
        std::string name;
        std::string framing_and_body;
    };
    const std::vector<Case> cases = {
        {"length and chunked", length + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + kSmuggled},
        {"chunked and length",
         "Transfer-Encoding: chunked\r\n" + length + "\r\n" + json + kSmuggled},
        {"two lengths", length + "Content-Length: 0\r\n\r\n" + json + kSmuggled},
        {"the same length twice", length + length + "\r\n" + json + kSmuggled},
        {"two transfer codings",
         "Transfer-Encoding: chunked\r\nTransfer-Encoding: identity\r\n\r\n0\r\n\r\n" + kSmuggled},
        {"percent-encoded length", "Content-Length: %31%36\r\n\r\n" + json + kSmuggled},
        {"two hosts", "Host: evil.example\r\n" + length + "\r\n" + json + kSmuggled},
        {"a blank before the colon",
         "Content-Length : " + std::to_string(json.size()) + "\r\n\r\n" + json + kSmuggled},
        {"a tab before the colon",
         "Content-Length\t: " + std::to_string(json.size()) + "\r\n\r\n" + json + kSmuggled},
    };
    for (const Case& c : cases) {
        ServerFixture server;
        const std::string file_before = server.config_file_text();
        ProbeConnection connection(server.port());
        connection.send(post_head(server.port(), "") + c.framing_and_body);
        std::vector<ProbeAnswer> answers = answers_until_closed(connection);
        ASSERT_EQ(answers.size(), 1u) << c.name;
        EXPECT_EQ(answers[0].status, 400) << c.name << ": " << answers[0].body;
        EXPECT_EQ(answers[0].values("Connection"), std::vector<std::string>{"close"}) << c.name;
        EXPECT_EQ(server.shared().input_mask.load(), 0u) << c.name;
        EXPECT_EQ(server.config_file_text(), file_before) << c.name;
    }
}

// A header name holds only token characters. With any other byte before the
// colon, "Content-Length" would pass for an unknown header: the request would
// have no body, and its body, a whole request of its own, would run next. A
// name of every punctuation character a token allows is a header like any
// other, so a set of name bytes kept too strict shows here as well.
TEST(HostileRequests, AHeaderNameWithAByteNoNameMayHoldIsRefusedAndClosed) {
    const std::string json = R"({"db_floor": -40})";
    const std::string smuggled =
        "POST /api/config HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
        std::to_string(json.size()) + "\r\n\r\n" + json;
    struct Case {
        const char* name;
        std::string byte;
        bool refused = true;
    };
    const std::vector<Case> cases = {
        {"vertical tab", "\v"},
        {"form feed", "\f"},
        {"bare CR", "\r"},
        {"DEL", "\x7f"},
        {"0xA0", "\xa0"},
        {"(", "("},
        {"/", "/"},
        {"0x01", "\x01"},
        {";", ";"},
        {"\"", "\""},
        {"NUL", std::string(1, '\0')},
        {"a token's 15 punctuation characters", "!#$%&'*+-.^_`|~", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerFixture server;
        const std::string file_before = server.config_file_text();
        ProbeConnection connection(server.port());
        if (!c.refused) {
            // The name alone, on a request of its own that the server takes.
            connection.send(post_head(server.port(), "Connection: close\r\n") + c.byte +
                            ": 1\r\nContent-Length: " + std::to_string(json.size()) + "\r\n\r\n" +
                            json);
            std::vector<ProbeAnswer> answers = answers_until_closed(connection);
            ASSERT_EQ(answers.size(), 1u);
            EXPECT_EQ(answers[0].status, 200) << answers[0].body;
            EXPECT_EQ(server.stored_config().db_floor, -40.0f);
            continue;
        }
        connection.send(post_head(server.port(), "") + "Content-Length" + c.byte + ": " +
                        std::to_string(smuggled.size()) + "\r\n\r\n" + smuggled);
        std::vector<ProbeAnswer> answers = answers_until_closed(connection);
        EXPECT_EQ(answers.size(), 1u);
        if (!answers.empty()) {
            EXPECT_EQ(answers[0].status, 400) << answers[0].body;
            EXPECT_EQ(answers[0].values("Connection"), std::vector<std::string>{"close"});
        }
        EXPECT_EQ(server.stored_config().db_floor, -90.0f);
        EXPECT_EQ(server.config_file_text(), file_before);
    }
}

// A header that may come once is refused when it comes twice, whichever of its
// values the server would have taken: a compressed body must not pass as
// plain, nor another page's post as the settings page's own.
TEST(HostileRequests, HeadersThatMayComeOnceAreRefusedTwice) {
    const std::string json = R"({"db_floor":-50})";
    struct Case {
        std::string name;
        std::string headers;
    };
    for (const Case& c : std::vector<Case>{
             {"content codings", "Content-Encoding: gzip\r\nContent-Encoding: identity\r\n"},
             {"content codings, one empty", "Content-Encoding: identity\r\nContent-Encoding:\r\n"},
             {"origins, another page's second",
              "Origin: http://127.0.0.1:{port}\r\nOrigin: http://evil.example\r\n"},
             {"origins, another page's first",
              "Origin: http://evil.example\r\nOrigin: http://127.0.0.1:{port}\r\n"},
         }) {
        ServerFixture server;
        const std::string file_before = server.config_file_text();
        std::string headers = c.headers;
        for (size_t at; (at = headers.find("{port}")) != std::string::npos;) {
            headers.replace(at, 6, std::to_string(server.port()));
        }
        ProbeConnection connection(server.port());
        connection.send(post_head(server.port(), headers) +
                        "Content-Length: " + std::to_string(json.size()) + "\r\n\r\n" + json);
        std::vector<ProbeAnswer> answers = answers_until_closed(connection);
        ASSERT_EQ(answers.size(), 1u) << c.name;
        EXPECT_EQ(answers[0].status, 400) << c.name << ": " << answers[0].body;
        EXPECT_EQ(answers[0].values("Connection"), std::vector<std::string>{"close"}) << c.name;
        EXPECT_EQ(server.config_file_text(), file_before) << c.name;
    }
}

// "100 Continue" would invite the body of a request that is refused anyway.
TEST(HostileRequests, RefusalsComeBeforeAnyContinue) {
    ServerFixture server;
    struct Case {
        std::string head;  // up to the Content-Length
        size_t length;
        int status;
    };
    const std::vector<Case> cases = {
        {"POST /api/config HTTP/1.1\r\nHost: raspberrypi.attacker.example\r\n", 16, 403},
        {"POST /api/config HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://evil.example\r\n", 16,
         403},
        {"POST /api/config HTTP/1.1\r\nHost: 127.0.0.1\r\n", 900000, 413},
    };
    for (const Case& c : cases) {
        ProbeConnection connection(server.port());
        connection.send(c.head + "Expect: 100-continue\r\nContent-Length: " +
                        std::to_string(c.length) + "\r\n\r\n");
        ProbeAnswer answer = connection.read_answer();
        EXPECT_EQ(answer.status, c.status) << c.head;
        // Kept, the connection would take the body that follows and then
        // answer the next request.
        EXPECT_TRUE(connection.ends_without_answering(std::string(c.length, ' ') +
                                                      request_text("GET", "/api/status")))
            << c.head;
    }
}

// Ranges, compressions and other features nobody asked for stay off: the
// answer is the whole body once, as without them.
TEST(HostileRequests, RangesAndCompressionAreIgnored) {
    ServerFixture server;
    for (int i = 0; i < 20; ++i) log_push("[test] Zeile " + std::to_string(i));
    std::string ranges = "Range: bytes=0-0";
    for (int i = 1; i < 2700; ++i) ranges += "," + std::to_string(i) + "-" + std::to_string(i);
    for (const std::string target : {"/api/log", "/"}) {
        ProbeAnswer plain = send_raw(server.port(), request_text("GET", target));
        ProbeAnswer asked = send_raw(
            server.port(),
            request_text("GET", target, "",
                         {{"Range", ranges.substr(7)}, {"Accept-Encoding", "br, gzip, deflate"}}));
        EXPECT_EQ(asked.status, 200) << target;
        EXPECT_EQ(asked.body.size(), plain.body.size()) << target;
        EXPECT_TRUE(asked.values("Content-Range").empty()) << target;
        EXPECT_TRUE(asked.values("Content-Encoding").empty()) << target;
        EXPECT_EQ(asked.header("Content-Type"), plain.header("Content-Type")) << target;
    }
}

// A number literal of any length is quoted only by its start, in the answer
// and in the log line.
TEST(HostileRequests, AHugeNumberGivesABoundedAnswerAndLogLine) {
    ServerFixture server;
    const std::string digits(60000, '7');
    ProbeAnswer answer = send_raw(
        server.port(), request_text("POST", "/api/config", R"({"db_floor":)" + digits + "}"));
    EXPECT_EQ(answer.status, 400);
    EXPECT_LT(answer.body.size(), 200u) << answer.body;
    EXPECT_NE(answer.body.find("`7777777777"), std::string::npos) << answer.body;
    const std::string line = log_snapshot().back().line;
    EXPECT_EQ(line.rfind("[web] Config-Update abgelehnt (ungültiges JSON): ", 0), 0u) << line;
    EXPECT_LT(line.size(), 200u) << line;
}

// One address opening connection after connection, as fast as it can, never
// keeps another client from being served.
TEST(HostileRequests, AFloodFromOneAddressLeavesOthersServed) {
    ServerFixture server;
    const auto give_up = Clock::now() + 120s;
    std::atomic<int> opened{0};
    std::thread flood([&] {
        std::vector<ProbeConnection> held;
        while (opened < 1000 && Clock::now() < give_up) {
            try {
                held.emplace_back(server.port(), "127.0.0.2");
                ++opened;
            } catch (const std::exception&) {
                std::this_thread::sleep_for(1ms);
            }
        }
    });
    while (opened < 50 && Clock::now() < give_up) std::this_thread::sleep_for(1ms);
    std::vector<Clock::duration> took;
    while ((opened < 1000 && Clock::now() < give_up) || took.size() < 20) {
        const auto start = Clock::now();
        ProbeAnswer answer = send_raw(server.port(), request_text("GET", "/api/status"));
        took.push_back(Clock::now() - start);
        EXPECT_EQ(answer.status, 200) << took.size();
    }
    flood.join();
    EXPECT_EQ(opened.load(), 1000) << "the flood could not open its connections in 120 s";
    // A connection attempt that meets a full listen queue is retried after a
    // second; typical ones must not (bench/web measures how fast they are).
    std::sort(took.begin(), took.end());
    EXPECT_LT(took[took.size() / 2], 900ms);
}

}  // namespace
