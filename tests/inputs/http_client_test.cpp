/*
 * Tests http_get and parse_http_url against FakeHttpServer and raw loopback sockets. The fake
 * records each raw request, so tests can compare the exact head the client writes, and its canned
 * replies drive the status, body, size and timeout cases. Other tests use sockets directly: a
 * listener that never accepts for the connect timeout, and a closed port for a refused connection.
 * Errors are checked by their exact text.
 */
#include "inputs/http_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>

#include "fake_http_server.h"
#include "inputs/http_answer.h"
#include "inputs/http_url.h"

namespace {

using namespace std::chrono_literals;

// Gives the same reply to every request.
FakeResponder always(FakeReply reply) {
    return [reply](const std::string&) { return reply; };
}

std::string port_text(const FakeHttpServer& server) { return std::to_string(server.port()); }

TEST(HttpGet, SendsExactlyTheHttp10RequestHead) {
    FakeHttpServer server(always(http_reply(200, "{}")));
    const std::string authority = "127.0.0.1:" + port_text(server);
    struct Case {
        std::string url;
        std::string token;
        std::string expected;
    };
    // The Host header carries no port, an empty token leaves out the Authorization line, and query
    // strings pass through untouched.
    const Case cases[] = {
        {"http://" + authority + "/api/states/light.x", "abc.DEF-123",
         "GET /api/states/light.x HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
         "Accept: application/json\r\nAuthorization: Bearer abc.DEF-123\r\n\r\n"},
        {"http://" + authority + "/api/states/light.x", "",
         "GET /api/states/light.x HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
         "Accept: application/json\r\n\r\n"},
        {"http://" + authority, "",
         "GET / HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\nAccept: "
         "application/json\r\n\r\n"},
        {"http://" + authority + "/status?room=2&x=%20", "",
         "GET /status?room=2&x=%20 HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
         "Accept: application/json\r\n\r\n"},
    };
    for (const auto& c : cases) {
        // One server serves all cases, so each case compares only the request it added.
        const auto before = server.requests().size();
        auto result = http_get(c.url, c.token);
        ASSERT_TRUE(result.ok()) << c.url << ": " << result.error().text;
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), before + 1);
        EXPECT_EQ(requests.back(), c.expected) << c.url;
    }
}

TEST(HttpGet, ReadsStatusAndTrimmedBody) {
    struct Case {
        std::string answer;
        std::optional<std::string> body;  // nullopt: error expected
        std::string error;
    };
    // Bodies are trimmed of surrounding whitespace, and any 2xx status succeeds; Content-Length
    // does not cut the body. Other or unreadable statuses fail as "HTTP <code>", with 0 when no
    // code can be read, and a body that is not UTF-8 fails with the decoder's message.
    const Case cases[] = {
        {"HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n  {\"state\":\"on\"} \n",
         "{\"state\":\"on\"}", ""},
        {"HTTP/1.1 204 No Content\r\n\r\n", "", ""},
        {"HTTP/1.0 299 Odd\r\n\r\nx", "x", ""},
        {"HTTP/1.0 200 OK\r\nX: y\r\n", "", ""},  // no empty line: empty body
        {"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nabcdef", "abcdef", ""},
        {"HTTP/1.0 404 Not Found\r\n\r\n{}", std::nullopt, "HTTP 404"},
        {"HTTP/1.0 401 Unauthorized\r\n\r\n", std::nullopt, "HTTP 401"},
        {"HTTP/1.0 199 X\r\n\r\n{}", std::nullopt, "HTTP 199"},
        {"HTTP/1.0 300 X\r\n\r\n{}", std::nullopt, "HTTP 300"},
        {"HTTP/1.0\r\n\r\n{}", std::nullopt, "HTTP 0"},
        {"HTTP/1.0 abc\r\n\r\n{}", std::nullopt, "HTTP 0"},
        {"", std::nullopt, "HTTP 0"},
        {"HTTP/1.0 200 OK\r\n\r\n\xC3\x28", std::nullopt, "stream did not contain valid UTF-8"},
    };
    for (const auto& c : cases) {
        // A fresh server for each case, answering with the raw text.
        FakeHttpServer server(always(FakeReply{c.answer}));
        auto result = http_get(server.url("/x"));
        if (c.body) {
            ASSERT_TRUE(result.ok()) << c.answer << ": " << result.error().text;
            EXPECT_EQ(result.value(), *c.body) << c.answer;
        } else {
            ASSERT_FALSE(result.ok()) << c.answer;
            EXPECT_EQ(result.error().text, c.error) << c.answer;
        }
    }
}

TEST(HttpGet, RefusesBadRequestsBeforeConnecting) {
    FakeHttpServer server(always(http_reply(200, "{}")));
    const std::string authority = "127.0.0.1:" + port_text(server);
    struct Case {
        std::string url;
        std::string token;
        std::string error;
    };
    const Case cases[] = {
        {"https://" + authority + "/", "", "nur http:// wird unterstützt"},
        {"HTTP://" + authority + "/", "", "nur http:// wird unterstützt"},
        {"ftp://" + authority, "", "nur http:// wird unterstützt"},
        {"http://" + authority + "/a\r\nX-Injected: 1", "", "Steuer- oder Leerzeichen im Pfad"},
        {"http://" + authority + "/a b", "", "Steuer- oder Leerzeichen im Pfad"},
        {"http://" + authority + "/a\x7F", "", "Steuer- oder Leerzeichen im Pfad"},
        {"http://" + authority + "/a\tb", "", "Steuer- oder Leerzeichen im Pfad"},
        {"http://127.0.0.1\nX: y:" + port_text(server) + "/", "",
         "Steuer- oder Leerzeichen im Host"},
        {"http://" + authority + "/", "secret\r\nX-Injected: 1",
         "Steuer- oder Leerzeichen im Token"},
        {"http://" + authority + "/", "two words", "Steuer- oder Leerzeichen im Token"},
    };
    for (const auto& c : cases) {
        auto result = http_get(c.url, c.token);
        ASSERT_FALSE(result.ok()) << c.url;
        EXPECT_EQ(result.error().text, c.error) << c.url;
        // Error texts never echo the token; this is checked through the one token that contains
        // "secret".
        EXPECT_EQ(result.error().text.find("secret"), std::string::npos);
    }
    // No case reached the server, so every check happens before connecting.
    EXPECT_EQ(server.connections(), 0u);
}

TEST(HttpGet, EndlessAnswerFailsAtOneMebibyte) {
    // Sends a head and then filler without end.
    FakeHttpServer endless(always(FakeReply{"HTTP/1.0 200 OK\r\n\r\n", true}));
    auto result = http_get(endless.url("/"));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().text, "Antwort zu groß");

    // Exactly at the limit is still an answer.
    const std::string head = "HTTP/1.0 200 OK\r\n\r\n";
    // The whole answer is exactly 1 MiB: 1 << 20 is 1048576 bytes, of which the head takes 19,
    // leaving 1048557 body bytes.
    FakeHttpServer full(always(FakeReply{head + std::string((1u << 20) - head.size(), 'a')}));
    auto at_limit = http_get(full.url("/"));
    ASSERT_TRUE(at_limit.ok()) << at_limit.error().text;
    // The limit counts the whole answer, so the body is what remains after the head.
    EXPECT_EQ(at_limit.value().size(), (1u << 20) - head.size());
}

TEST(HttpGet, SilentServerTimesOut) {
    // The hang flag: the server reads the request and never answers.
    FakeHttpServer silent(always(FakeReply{"", false, true}));
    HttpGetLimits limits;
    limits.io_timeout = 200ms;
    const auto start = std::chrono::steady_clock::now();
    auto result = http_get(silent.url("/"), "", limits);
    ASSERT_FALSE(result.ok());
    // The error is the platform's message for a receive that timed out.
    EXPECT_EQ(result.error().text, "Resource temporarily unavailable");
    // Far above the 200 ms a loaded machine may stretch, yet below the 5 s of
    // the default limits, so a client that ignores the given limit fails here.
    static_assert(3s < HttpGetLimits{}.io_timeout);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

// A listener whose accept queue is full drops further SYNs, which looks like a
// dead host to the connecting side.
TEST(HttpGet, ConnectGivesUpAfterItsTimeout) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Nothing ever accepts on this listener, so with a backlog of 0 its queue soon fills.
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";

    HttpGetLimits limits;
    limits.connect_timeout = 200ms;
    limits.io_timeout = 200ms;
    std::optional<std::string> connect_error;
    // Early attempts may still get into the queue and then time out reading, so up to four are
    // made until one times out while connecting.
    for (int attempt = 0; attempt < 4 && !connect_error; ++attempt) {
        auto result = http_get(url, "", limits);
        ASSERT_FALSE(result.ok());
        if (result.error().text == "Connection timed out") connect_error = result.error().text;
    }
    ::close(listener);
    EXPECT_TRUE(connect_error.has_value());
}

TEST(HttpGet, RefusedConnectionGivesThePlatformMessage) {
    // Binds to a free port only to learn its number, then closes the socket so nothing listens
    // there.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);  // nobody listens on this port now

    auto result = http_get("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/");
    ASSERT_FALSE(result.ok());
    // The error is the platform's text for a refused connection.
    EXPECT_EQ(result.error().text, "Connection refused");
}

TEST(HttpUrl, SplitsAuthorityAndPath) {
    struct Case {
        const char* url;
        const char* host;
        uint16_t port;
        const char* path;
    };
    // The port follows the last colon in the authority. An empty, non-numeric, negative or
    // out-of-range port falls back to 80, and a leading plus is accepted. The path is everything
    // from the first slash on, with query and fragment kept.
    const Case cases[] = {
        {"http://h:8123", "h", 8123, "/"},
        {"http://h", "h", 80, "/"},
        {"http://h:", "h", 80, "/"},
        {"http://h:abc/x", "h", 80, "/x"},
        {"http://h:+81/x", "h", 81, "/x"},
        {"http://h:65536/", "h", 80, "/"},
        {"http://h:-1/", "h", 80, "/"},
        {"http://h:8123/api/states/x?y=1#z", "h", 8123, "/api/states/x?y=1#z"},
        {"http://a:1:2/", "a:1", 2, "/"},
        {"http://h:81//x:9", "h", 81, "//x:9"},
    };
    for (const auto& c : cases) {
        auto url = parse_http_url(c.url);
        ASSERT_TRUE(url.ok()) << c.url;
        EXPECT_EQ(url.value().host, c.host) << c.url;
        EXPECT_EQ(url.value().port, c.port) << c.url;
        EXPECT_EQ(url.value().path, c.path) << c.url;
    }
}

}  // namespace
