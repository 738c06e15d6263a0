#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>

#include "core/log_ring.h"
#include "held_sync.h"
#include "http_probe.h"
#include "server_fixture.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;

bool log_has(const std::string& line) {
    for (const LogEntry& entry : log_snapshot()) {
        if (entry.line == line) return true;
    }
    return false;
}

TEST(HttpDetails, StatusLineAndKeepAliveFollowTheRequestsVersion) {
    ServerFixture server;
    struct Case {
        std::string name;
        std::string request;
        std::string status_line;
        std::vector<std::string> connection;  // values of the Connection header
        bool kept;
    };
    const std::vector<Case> cases = {
        {"HTTP/1.0",
         "GET /api/status HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n",
         "HTTP/1.0 200 OK",
         {"close"},
         false},
        {"HTTP/1.0 keep-alive",
         "GET /api/status HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n\r\n",
         "HTTP/1.0 200 OK",
         {"Keep-Alive"},
         true},
        {"HTTP/1.0 404",
         "GET /nothing HTTP/1.0\r\n\r\n",
         "HTTP/1.0 404 Not Found",
         {"close"},
         false},
        {"HTTP/1.1",
         "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
         "HTTP/1.1 200 OK",
         {},
         true},
        {"HTTP/1.1 Close among others",
         "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: TE, Close\r\n\r\n",
         "HTTP/1.1 200 OK",
         {"close"},
         false},
    };
    for (const Case& c : cases) {
        ProbeConnection connection(server.port());
        connection.send(c.request);
        ProbeAnswer answer = connection.read_answer();
        EXPECT_EQ(answer.status_line, c.status_line) << c.name;
        EXPECT_EQ(answer.values("Connection"), c.connection) << c.name;
        if (c.kept) {
            EXPECT_EQ(answer.header("Keep-Alive"), "timeout=5") << c.name;
            connection.send(c.request);
            EXPECT_EQ(connection.read_answer().status_line, c.status_line) << c.name;
        } else {
            EXPECT_TRUE(connection.ends_without_answering(c.request)) << c.name;
        }
    }
}

TEST(HttpDetails, RefusalsSayCloseOnceAndEndTheConnection) {
    ServerFixture server;
    const std::string head = "POST /api/config HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    struct Case {
        std::string name;
        std::string request;
        int status;
    };
    const std::vector<Case> cases = {
        {"too large", head + "Content-Length: 70000\r\n\r\n" + std::string(70000, ' '), 413},
        {"too large, client says close",
         head + "Connection: close\r\nContent-Length: 70000\r\n\r\n" + std::string(70000, ' '),
         413},
        {"compressed", head + "Content-Encoding: gzip\r\nContent-Length: 4\r\n\r\nabcd", 415},
        {"unknown transfer coding", head + "Transfer-Encoding: gzip\r\n\r\nabcd", 501},
        {"bad length", head + "Content-Length: 1x\r\n\r\n{}", 400},
        {"body no route reads",
         "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 3\r\n\r\nabc", 200},
        {"not HTTP", "NOT A REQUEST\r\n\r\n", 400},
    };
    for (const Case& c : cases) {
        ProbeConnection connection(server.port());
        connection.send(c.request);
        ProbeAnswer answer = connection.read_answer();
        EXPECT_EQ(answer.status, c.status) << c.name;
        EXPECT_EQ(answer.values("Connection"), std::vector<std::string>{"close"}) << c.name;
        EXPECT_TRUE(answer.values("Keep-Alive").empty()) << c.name;
        // The unread rest of the body is never taken for a next request.
        EXPECT_TRUE(connection.ends_without_answering(request_text("GET", "/api/status")))
            << c.name;
    }
}

// A head that never ends is refused as too large once it fills the
// connection's memory, not held until the request's deadline (which would
// answer 408, or close without an answer); the answer tells which, however
// long a busy machine takes to give it.
TEST(HttpDetails, AHeadWithoutEndIsCutOff) {
    ServerFixture server;
    ProbeConnection connection(server.port(), "127.0.0.1", 60);
    std::string head = "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    while (head.size() < 4 * 1024 * 1024) head += "X-Filler: " + std::string(90, 'x') + "\r\n";
    connection.send(head);  // stops when the server has closed
    // The refusal goes out before the close; the reset that the unread rest
    // then causes leaves what has arrived readable.
    EXPECT_EQ(connection.read_answer().status, 431);
    EXPECT_TRUE(connection.closed_by_server(30s)) << "the connection stayed open";
    EXPECT_EQ(send_raw(server.port(), request_text("GET", "/api/status")).status, 200);
}

// Heads as browsers send them, cookies and all, are served; the library keeps
// 32 KiB per connection, and a head that does not fit is refused.
TEST(HttpDetails, HeadsUpTo16KiBAreServedLargerOnesRefused) {
    ServerFixture server;
    for (size_t size : {size_t{8 * 1024}, size_t{15 * 1024}, size_t{40 * 1024}}) {
        std::string head = "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
        while (head.size() < size) head += "Cookie: " + std::string(90, 'c') + "\r\n";
        ProbeConnection connection(server.port());
        connection.send(head + "\r\n");
        EXPECT_EQ(connection.read_answer().status, size < 16 * 1024 ? 200 : 431) << size;
        EXPECT_TRUE(connection.ends_without_answering(request_text("GET", "/api/status"))) << size;
    }
}

TEST(HttpDetails, HeadAndBodyGoOutInOneWrite) {
    ServerFixture server;
    ProbeConnection connection(server.port());
    connection.send("GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    // The whole answer is there with the first read: nothing waits for an
    // acknowledgement from us.
    char buffer[4096];
    ssize_t got = 0;
    do {
        got = recv(connection.fd(), buffer, sizeof buffer, 0);
    } while (got < 0 && errno == EINTR);
    ASSERT_GT(got, 0);
    std::string first(buffer, static_cast<size_t>(got));
    ASSERT_NE(first.find("\r\n\r\n"), std::string::npos);
    EXPECT_EQ(first.substr(first.find("\r\n\r\n") + 4).front(), '{');
    EXPECT_EQ(first.back(), '}');
}

TEST(HttpDetails, AFailedAnswerIsLoggedWithTheSystemsError) {
    ServerFixture server;
    HeldSync disk;
    server.shared().file_sync = disk.function();
    {
        // The client resets while its route waits for the disk.
        ProbeConnection connection(server.port());
        connection.send(request_text("POST", "/api/config", R"({"db_floor":-55})"));
        ASSERT_TRUE(disk.wait_entered(30s)) << "the save never reached the disk";
        connection.reset();
    }
    disk.release();
    const std::string failed =
        "[web] Antwort für POST /api/config fehlgeschlagen: Connection reset by peer";
    EXPECT_TRUE(wait_until([&] { return log_has(failed); }, failed, 30s));
    EXPECT_EQ(send_raw(server.port(), request_text("GET", "/api/status")).status, 200);
}

}  // namespace
