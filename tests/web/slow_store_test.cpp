#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/log_ring.h"
#include "held_sync.h"
#include "http_probe.h"
#include "server_fixture.h"

// A save that sits in a slow fsync (an SD card) while its request's deadline
// passes: the change has taken effect, so the client is told so, and never
// that its request timed out (a client that retries on 408 would apply it twice).
namespace {

using namespace std::chrono_literals;

// Long enough to drip for longer than a request may take.
const std::string kChange = R"({"db_floor":-55,              "show_fft":true})";

// A POST /api/config that keeps its connection.
std::string kept_post(const std::string& body) {
    return "POST /api/config HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Whether a log line after the last `marker` line holds `text`.
bool logged_since(const std::string& marker, const std::string& text) {
    bool after = false;
    for (const LogEntry& entry : log_snapshot()) {
        if (entry.line == marker) after = true;
        if (after && entry.line.find(text) != std::string::npos) return true;
    }
    return false;
}

TEST(SlowStore, ASaveThatOutlastsTheDeadlineIsAnsweredWithItsOwnAnswer) {
    ServerFixture server;
    HeldSync disk;
    server.shared().file_sync = disk.function();
    ProbeConnection connection(server.port(), "127.0.0.1", 60);
    connection.send(kept_post(kChange));
    ASSERT_TRUE(disk.wait_entered(30s)) << "the save never reached the disk";

    // The request's 5 s began before its route did; let them pass, and the
    // watch look once more, while the disk works.
    std::this_thread::sleep_for(6s);
    disk.release();

    ProbeAnswer answer = connection.read_answer();
    EXPECT_EQ(answer.status, 200) << answer.status_line << " " << answer.body;
    EXPECT_EQ(answer.body, R"({"ok":true})");
    // Past its deadline the connection carries no further request.
    EXPECT_EQ(answer.values("Connection"), std::vector<std::string>{"close"});
    EXPECT_TRUE(connection.closed_by_server(30s)) << "the connection stayed open";
    EXPECT_EQ(server.stored_config().db_floor, -55.0f);
}

TEST(SlowStore, ARequestPastItsDeadlineBeforeItsRouteNeverRuns) {
    ServerFixture server;
    HeldSync disk;
    server.shared().file_sync = disk.function();
    log_push("[test] zu spät");
    ProbeConnection connection(server.port(), "127.0.0.1", 60);
    const std::string request = kept_post(kChange);
    const size_t head = request.size() - kChange.size();
    connection.send(request.substr(0, head));
    // The body drips in, a byte every half second, so only the request's own
    // deadline can end it; the last byte would come after that.
    size_t sent = head;
    while (sent + 1 < request.size() && !connection.readable(500ms)) {
        connection.send(request.substr(sent++, 1));
    }
    ProbeAnswer answer = connection.read_answer();
    EXPECT_EQ(answer.status, 408) << answer.status_line << " " << answer.body;
    connection.send(request.substr(sent));
    EXPECT_TRUE(connection.closed_by_server(30s)) << "the connection stayed open";
    EXPECT_FALSE(disk.entered());
    EXPECT_EQ(server.stored_config().db_floor, ServerFixture::default_test_config().db_floor);
    EXPECT_FALSE(logged_since("[test] zu spät", "[web] Konfiguration gespeichert."));
}

}  // namespace
