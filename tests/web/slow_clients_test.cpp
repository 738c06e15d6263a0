#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "http_probe.h"
#include "server_fixture.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A GET /api/status on a fresh connection; how long its answer took.
Clock::duration fresh_status_request(int port) {
    const auto start = Clock::now();
    ProbeAnswer answer = send_raw(port, request_text("GET", "/api/status"));
    const auto took = Clock::now() - start;
    EXPECT_EQ(answer.status, 200);
    return took;
}

std::vector<ProbeConnection> open_idle(int port, int count, const std::string& from = "127.0.0.1") {
    std::vector<ProbeConnection> connections;
    for (int i = 0; i < count; ++i) connections.emplace_back(port, from);
    return connections;
}

// Sends one more header line on each connection every 3 s, as a client does
// that tries to hold the server with a request that never ends.
class HeaderDrip {
  public:
    HeaderDrip(int port, int count) {
        for (int i = 0; i < count; ++i) {
            connections_.emplace_back(port);
            connections_.back().send("GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        }
        thread_ = std::thread([this] {
            for (int line = 0; !stop_; ++line) {
                for (int waited = 0; waited < 30 && !stop_; ++waited) {
                    std::this_thread::sleep_for(100ms);
                }
                for (auto& connection : connections_) {
                    connection.send("X-Drip-" + std::to_string(line) + ": 1\r\n");
                }
            }
        });
    }
    ~HeaderDrip() {
        stop_ = true;
        thread_.join();
    }
    std::vector<ProbeConnection>& connections() { return connections_; }

  private:
    std::vector<ProbeConnection> connections_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(SlowClients, IdleSlowAndHalfSentRequestsNeverKeepOthersWaiting) {
    struct Case {
        std::string name;
        // Opens the load; returns what must stay open while fresh requests run.
        std::function<std::shared_ptr<void>(int port)> load;
    };
    const std::vector<Case> cases = {
        {"64 idle connections",
         [](int port) {
             return std::make_shared<std::vector<ProbeConnection>>(open_idle(port, 64));
         }},
        {"16 half-sent bodies",
         [](int port) {
             auto connections = std::make_shared<std::vector<ProbeConnection>>();
             for (int i = 0; i < 16; ++i) {
                 connections->emplace_back(port);
                 connections->back().send(
                     "POST /api/config HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000\r\n\r\n"
                     "{\"db_floor\":");
             }
             return connections;
         }},
    };
    for (const Case& c : cases) {
        ServerFixture server;
        auto load = c.load(server.port());
        EXPECT_LT(fresh_status_request(server.port()), 1s) << c.name;
        std::this_thread::sleep_for(500ms);
        EXPECT_LT(fresh_status_request(server.port()), 1s) << c.name;
    }
}

TEST(SlowClients, DrippingHeadersAndIdleConnectionsAreCutOffInTime) {
    ServerFixture server;
    auto idle = open_idle(server.port(), 24);
    HeaderDrip drip(server.port(), 8);
    const auto start = Clock::now();

    // While they hold on, and after the first drip, others are answered at once.
    EXPECT_LT(fresh_status_request(server.port()), 1s);
    std::this_thread::sleep_for(3500ms);
    EXPECT_LT(fresh_status_request(server.port()), 1s);

    // A request whose head is not complete 5 s after its first byte is answered
    // 408 and its connection closed; idle connections are closed after 5 s.
    for (auto& connection : drip.connections()) {
        ProbeAnswer answer = connection.read_answer();
        EXPECT_EQ(answer.status, 408);
        EXPECT_EQ(answer.header("Connection"), "close");
        EXPECT_TRUE(connection.closed_by_server(2s));
    }
    EXPECT_LT(Clock::now() - start, 7s);
    for (auto& connection : idle) {
        EXPECT_TRUE(connection.closed_by_server(
            std::chrono::duration_cast<std::chrono::milliseconds>(7s - (Clock::now() - start))));
    }
}

TEST(SlowClients, ConnectionsBeyondTheLimitsPushOutTheLongestWaiting) {
    ServerFixture server;
    // 25 connections from each of eight addresses: 200 in all, above the limit
    // of 128, so the oldest ones are closed to make room for the newer ones.
    std::vector<ProbeConnection> connections;
    for (int host = 2; host <= 9; ++host) {
        for (auto& c : open_idle(server.port(), 25, "127.0.0." + std::to_string(host))) {
            connections.push_back(std::move(c));
        }
    }
    int closed = 0;
    for (size_t i = 0; i < connections.size(); ++i) {
        if (connections[i].closed_by_server(i < 72 ? 1000ms : 10ms)) ++closed;
    }
    EXPECT_EQ(closed, 72);
    EXPECT_LT(fresh_status_request(server.port()), 1s);
    // One address alone may hold 32: its 33rd pushes out its own oldest.
    auto own = open_idle(server.port(), 33, "127.0.0.10");
    EXPECT_TRUE(own.front().closed_by_server(1000ms));
    EXPECT_FALSE(own[1].closed_by_server(100ms));
    EXPECT_FALSE(connections.back().closed_by_server(10ms));
}

}  // namespace
