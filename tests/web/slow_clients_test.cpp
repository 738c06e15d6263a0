#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "http_probe.h"
#include "server_fixture.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How long a fresh request may take while others hold connections: a client
// held back by them would wait out their 5 s, or for ever. The rest is room
// for a busy machine.
constexpr auto kPrompt = 3s;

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
        EXPECT_LT(fresh_status_request(server.port()), kPrompt) << c.name;
        std::this_thread::sleep_for(500ms);
        EXPECT_LT(fresh_status_request(server.port()), kPrompt) << c.name;
    }
}

TEST(SlowClients, DrippingHeadersAndIdleConnectionsAreCutOffInTime) {
    ServerFixture server;
    auto idle = open_idle(server.port(), 24);
    HeaderDrip drip(server.port(), 8);
    const auto start = Clock::now();

    // While they hold on, and after the first drip, others are answered at once.
    EXPECT_LT(fresh_status_request(server.port()), kPrompt);
    std::this_thread::sleep_for(3500ms);
    EXPECT_LT(fresh_status_request(server.port()), kPrompt);

    // A request whose head is not complete 5 s after its request line is
    // answered 408 and its connection closed; idle connections are closed
    // after 5 s. Held for 10 s, or for ever, they would pass the bound; the
    // rest of it is room for a busy machine.
    const auto bound = start + 9s;
    for (auto& connection : drip.connections()) {
        ProbeAnswer answer = connection.read_answer();
        EXPECT_EQ(answer.status, 408);
        EXPECT_EQ(answer.header("Connection"), "close");
        EXPECT_TRUE(connection.closed_by_server(30s)) << "open after its 408";
    }
    EXPECT_LT(Clock::now(), bound) << "the dripping requests were held too long";
    for (auto& connection : idle) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(bound - Clock::now());
        EXPECT_TRUE(connection.closed_by_server(std::max(left, 0ms)))
            << "an idle connection was held too long";
    }
}

// A request line that drips in a byte every half second is never silent for
// the library's own time-out; it gets the same 5 s as the rest of a request.
TEST(SlowClients, ADrippedRequestLineIsRefusedAfterFiveSeconds) {
    ServerFixture server;
    ProbeConnection connection(server.port(), "127.0.0.1", 30);
    const std::string line = "GET /api/status HTTP/1.1\r\n";  // 13 s at this pace
    const auto start = Clock::now();
    size_t sent = 0;
    while (sent < line.size() && !connection.readable(500ms)) {
        connection.send(line.substr(sent++, 1));
    }
    ProbeAnswer answer = connection.read_answer();
    const auto took = Clock::now() - start;
    EXPECT_EQ(answer.status, 408) << answer.status_line;
    EXPECT_GE(took, 5s);
    // Longer was 10 s; the margin is for a busy machine.
    EXPECT_LT(took, 9s) << "the request line was held for "
                        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                        << " ms";
}

TEST(SlowClients, ConnectionsBeyondTheLimitsPushOutTheLongestWaiting) {
    ServerFixture server;
    // 25 connections from each of eight addresses: 200 in all, above the limit
    // of 128, so the oldest ones are closed to make room for the newer ones.
    std::vector<ProbeConnection> connections;
    const auto opened = Clock::now();
    for (int host = 2; host <= 9; ++host) {
        for (auto& c : open_idle(server.port(), 25, "127.0.0." + std::to_string(host))) {
            connections.push_back(std::move(c));
        }
    }
    // Which ones are closed, once 72 are: pushed out as the newer ones came,
    // well before the first could be closed for its 5 s of silence.
    std::vector<size_t> closed;
    const auto bound = opened + 4s;
    while (closed.size() < 72 && Clock::now() < bound) {
        closed.clear();
        for (size_t i = 0; i < connections.size(); ++i) {
            if (connections[i].closed_by_server(0ms)) closed.push_back(i);
        }
        std::this_thread::sleep_for(10ms);
    }
    std::vector<size_t> oldest(72);
    for (size_t i = 0; i < oldest.size(); ++i) oldest[i] = i;
    EXPECT_EQ(closed, oldest);
    EXPECT_LT(fresh_status_request(server.port()), kPrompt);
    // One address alone may hold 32: its 33rd pushes out its own oldest.
    auto own = open_idle(server.port(), 33, "127.0.0.10");
    EXPECT_TRUE(own.front().closed_by_server(3s));
    EXPECT_FALSE(own[1].closed_by_server(100ms));
    EXPECT_FALSE(connections.back().closed_by_server(10ms));
}

// Clients that ask for page after page and never read an answer: from four
// addresses, 32 connections each (as many as the server takes from one
// address), each with a receive buffer of 1 KiB and 400 GET / pipelined. A
// connection the server drops is opened again at once, and every 5.2 s all
// are: about 25 new connections a second with almost no bandwidth.
class SlowReaders {
  public:
    static constexpr int kAddresses = 4;
    static constexpr int kPerAddress = 32;
    static constexpr auto kRound = 5200ms;

    explicit SlowReaders(int port) : thread_([this, port] { attack(port); }) {}
    ~SlowReaders() {
        stop_ = true;
        thread_.join();
    }

    // Connections opened so far.
    int opened() const { return opened_; }

  private:
    using Held = std::unique_ptr<ProbeConnection>;

    static Held open_one(int port, int address) {
        try {
            auto connection = std::make_unique<ProbeConnection>(
                port, "127.0.0." + std::to_string(101 + address), 5, 1024);
            std::string requests;
            for (int i = 0; i < 400; ++i) requests += "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
            connection->send(requests);
            return connection;
        } catch (const std::exception&) {
            return nullptr;  // refused: tried again on the next look
        }
    }

    static bool dropped(const Held& connection) {
        if (!connection) return true;
        pollfd entry{connection->fd(), POLLRDHUP, 0};
        return poll(&entry, 1, 0) == 1 && (entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
    }

    void attack(int port) {
        constexpr int count = kAddresses * kPerAddress;
        std::vector<Held> held(count);
        auto round_start = Clock::now();
        for (bool renew = true; !stop_; std::this_thread::sleep_for(5ms)) {
            for (int i = 0; i < count && !stop_; ++i) {
                Held& connection = held[static_cast<size_t>(i)];
                if (!renew && !dropped(connection)) continue;
                connection = open_one(port, i % kAddresses);
                ++opened_;
            }
            renew = Clock::now() >= round_start + kRound;
            if (renew) round_start += kRound;
        }
    }

    std::atomic<bool> stop_{false};
    std::atomic<int> opened_{0};
    std::thread thread_;
};

TEST(SlowClients, ReadersThatNeverReadLockNobodyOut) {
    ServerFixture server;
    SlowReaders attack(server.port());
    const auto round_end = Clock::now() + 30s;
    while (attack.opened() < SlowReaders::kAddresses * SlowReaders::kPerAddress &&
           Clock::now() < round_end) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_GE(attack.opened(), SlowReaders::kAddresses * SlowReaders::kPerAddress)
        << "the attack did not open its first round of connections";

    // Another client asks for the status as the settings page does, on a new
    // connection every quarter second, for two more rounds of the attack and
    // at least 40 times, so that one request slowed by a busy machine is not
    // the twentieth part. Locked out, it is refused at once; a server that
    // kept it waiting for a slot would hold it for the attackers' 5 s.
    int asked = 0;
    int answered_in_time = 0;
    int answered_within_2s = 0;
    const auto until = Clock::now() + 2 * SlowReaders::kRound;
    const auto give_up = Clock::now() + 120s;
    while ((Clock::now() < until || asked < 40) && Clock::now() < give_up) {
        const auto start = Clock::now();
        ProbeAnswer answer = send_raw(server.port(), request_text("GET", "/api/status"), 30);
        const auto took = Clock::now() - start;
        ++asked;
        if (answer.status == 200 && took <= kPrompt) ++answered_in_time;
        if (answer.status == 200 && took <= 2s) ++answered_within_2s;
        std::this_thread::sleep_until(start + 250ms);
    }
    RecordProperty("asked", asked);
    RecordProperty("answered_within_2s", answered_within_2s);
    RecordProperty("attack_connections", attack.opened());
    EXPECT_GE(answered_in_time * 100, asked * 95)
        << answered_in_time << " of " << asked << " answered within "
        << std::chrono::duration_cast<std::chrono::seconds>(kPrompt).count() << " s";
}

}  // namespace
