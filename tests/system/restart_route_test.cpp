/*
 * Runs restart_server_probe as a child on a free loopback port and polls GET /api/status until it
 * answers, then sends POST /api/restart. Without the service manager, the test expects a second
 * start in the same process, which answers again and holds exactly one socket. With INVOCATION_ID
 * set, it expects the process to end with status 0 after a single start. The starts are counted as
 * lines in starts.txt, which the probe writes once per start.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "http_probe.h"
#include "program_run.h"
#include "temp_dir.h"
#include "wait_until.h"

extern char** environ;

namespace {

// One request; status 0 while nothing listens on the port.
ProbeAnswer try_request(int port, const std::string& method, const std::string& target) {
    // Any exception from send_raw becomes the empty answer, so wait_until can keep polling without
    // the test stopping.
    try {
        return send_raw(port, request_text(method, target), 2);
    } catch (const std::exception&) {
        return {};
    }
}

int count_lines(const std::string& path) {
    std::ifstream file(path);
    int lines = 0;
    for (std::string line; std::getline(file, line);) ++lines;
    return lines;
}

// Counts the fd entries whose link target starts with "socket:". Entries that cannot be read are
// skipped, and a process that is gone gives 0 because the iterator reports its error through
// error_code.
int socket_count(pid_t pid) {
    int sockets = 0;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        auto target = std::filesystem::read_symlink(entry.path(), error);
        if (!error && target.string().rfind("socket:", 0) == 0) ++sockets;
    }
    return sockets;
}

// The web server in a child process; killed at the end unless it ended itself.
class ServerProcess {
  public:
    // INVOCATION_ID=test is added only on request. The runner's own INVOCATION_ID is always
    // dropped, so the probe's service-manager check depends on the test alone.
    ServerProcess(bool under_service_manager) : port_(free_loopback_port()) {
        std::vector<std::string> env = {"RESTART_PROBE_RECORD=" + dir_.file("starts.txt")};
        if (under_service_manager) env.push_back("INVOCATION_ID=test");
        for (char** e = environ; *e != nullptr; ++e) {
            std::string entry = *e;
            if (entry.rfind("INVOCATION_ID=", 0) != 0) env.push_back(entry);
        }
        std::vector<std::string> argv = {RESTART_SERVER_PROBE_PATH, std::to_string(port_),
                                         dir_.file("kestrolux.json")};
        std::vector<char*> argv_c, env_c;
        for (auto& a : argv) argv_c.push_back(a.data());
        argv_c.push_back(nullptr);
        for (auto& e : env) env_c.push_back(e.data());
        env_c.push_back(nullptr);
        // A failed spawn leaves pid_ at -1, which the tests reject before doing anything else.
        if (posix_spawn(&pid_, argv_c[0], nullptr, nullptr, argv_c.data(), env_c.data()) != 0) {
            pid_ = -1;
        }
    }
    ~ServerProcess() {
        // Once the child has been reaped, its pid may belong to another process, so it is killed
        // only if the child has not been reaped yet.
        if (pid_ > 0 && !end_status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // Whether the server answers GET /api/status now.
    bool answers() { return try_request(port_, "GET", "/api/status").status == 200; }

    // The wait status once the process has ended, without waiting for it.
    std::optional<int> end_status() {
        int status = 0;
        // WNOHANG returns 0 while the child still runs. The status is cached because a second
        // waitpid after reaping would fail.
        if (!end_status_ && waitpid(pid_, &status, WNOHANG) == pid_) end_status_ = status;
        return end_status_;
    }

    int starts() const { return count_lines(dir_.file("starts.txt")); }
    pid_t pid() const { return pid_; }
    int port() const { return port_; }

  private:
    TempDir dir_;
    int port_;
    pid_t pid_ = -1;
    std::optional<int> end_status_;
};

}  // namespace

TEST(RestartRoute, ComesBackAsTheSameProcessOnTheSamePort) {
    ServerProcess server(false);
    ASSERT_GT(server.pid(), 0);
    ASSERT_TRUE(wait_until([&] { return server.answers(); }, "the server to answer"));

    ProbeAnswer answer = try_request(server.port(), "POST", "/api/restart");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, R"({"ok":true})");

    // The second start is awaited, and then exactly two starts are required, so the server did not
    // restart more than once.
    ASSERT_TRUE(wait_until([&] { return server.starts() >= 2; }, "the second start"));
    ASSERT_EQ(server.starts(), 2);
    ASSERT_TRUE(wait_until([&] { return server.answers(); }, "the restarted server to answer"));
    EXPECT_EQ(kill(server.pid(), 0), 0);
    int status = 0;
    // Since the child has not ended, the restart happened inside the same process, by replacing
    // its image.
    EXPECT_EQ(waitpid(server.pid(), &status, WNOHANG), 0);  // still the same running child
    // Only the new listener: neither the old one nor the restart request's
    // connection crossed into the new image. The server's end of the last
    // request's connection goes a moment after its answer.
    EXPECT_TRUE(wait_until([&] { return socket_count(server.pid()) == 1; },
                           "the restarted server to hold its listener alone"))
        << socket_count(server.pid()) << " sockets";
}

TEST(RestartRoute, UnderTheServiceManagerTheProcessEndsWithStatusZero) {
    ServerProcess server(true);
    ASSERT_GT(server.pid(), 0);
    ASSERT_TRUE(wait_until([&] { return server.answers(); }, "the server to answer"));
    // The answer still arrives, so the response is sent before the process exits.
    ProbeAnswer answer = try_request(server.port(), "POST", "/api/restart");
    EXPECT_EQ(answer.body, R"({"ok":true})");
    ASSERT_TRUE(wait_until([&] { return server.end_status().has_value(); }, "the server to end"));
    const int status = *server.end_status();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // One start shows that the process ended without executing itself again.
    EXPECT_EQ(server.starts(), 1);
}
