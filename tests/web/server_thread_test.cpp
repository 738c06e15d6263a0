#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "config/config_file.h"
#include "core/log_ring.h"
#include "held_sync.h"
#include "http_probe.h"
#include "program_run.h"
#include "server_fixture.h"
#include "temp_dir.h"
#include "wait_until.h"
#include "web/web_server.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool logged(const std::string& line) {
    for (const LogEntry& entry : log_snapshot()) {
        if (entry.line == line) return true;
    }
    return false;
}

// At the end of the program the server thread must be over before the log
// ring and the constant texts it answers with are destroyed: the end of its
// owner's scope waits for a route that still runs and for the thread.
TEST(WebServerThread, TheEndOfScopeStopsTheServerAndWaitsForItsThread) {
    TempDir dir;
    const Config config = ServerFixture::default_test_config();
    ASSERT_TRUE(save_config(config, dir.file("kestrolux.json")));
    auto shared = std::make_shared<SharedState>(dir.file("kestrolux.json"), config,
                                                std::vector<std::string>{});
    HeldSync disk;
    shared->file_sync = disk.function();
    const int port = free_loopback_port();
    auto server = std::make_unique<WebServerThread>(shared, static_cast<uint16_t>(port));
    const std::string started =
        "[web] Konfigurations-UI erreichbar auf http://<ip>:" + std::to_string(port);
    ASSERT_TRUE(wait_until([&] { return logged(started); }, "the server to start", 30s));

    ProbeConnection connection(port, "127.0.0.1", 60);
    connection.send(request_text("POST", "/api/config", R"({"db_floor":-55})"));
    ASSERT_TRUE(disk.wait_entered(30s)) << "the save never reached the disk";
    std::atomic<bool> ended{false};
    std::thread end_of_program([&] {
        server.reset();
        ended = true;
    });
    // However long this takes, the end must not come while the route runs.
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(ended) << "the end did not wait for the route that runs";
    disk.release();
    end_of_program.join();

    EXPECT_TRUE(logged("[web] Server-Schleife beendet."));
    EXPECT_THROW(ProbeConnection(port, "127.0.0.1", 5), std::runtime_error)
        << "the port is still open";
    EXPECT_EQ(shared->config.copy().db_floor, -55.0f);
}

}  // namespace
