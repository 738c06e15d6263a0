#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.h"

namespace {

// A port that was free a moment ago, for the settings page of the started program.
int free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

struct RunResult {
    std::string standard_error;
    bool exited = false;
    int status = -1;
};

// Runs the program with the given environment additions and collects its
// standard error until it exits or `limit` has passed (then it is killed).
RunResult run_program(const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment, std::chrono::milliseconds limit,
                      const std::string& stop_after_line = {}) {
    int pipe_fds[2];
    EXPECT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipe_fds[1], STDERR_FILENO);
        ::dup2(::open("/dev/null", O_WRONLY), STDOUT_FILENO);
        for (const auto& entry : environment) ::putenv(const_cast<char*>(entry.c_str()));
        std::vector<char*> argv;
        for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(KESTROLUX_BINARY, argv.data());
        ::_exit(127);
    }
    ::close(pipe_fds[1]);
    RunResult result;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    bool pipe_closed = false;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{pipe_fds[0], POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (n <= 0) {
            pipe_closed = true;
            break;
        }
        result.standard_error.append(buffer, static_cast<size_t>(n));
        if (!stop_after_line.empty() &&
            result.standard_error.find(stop_after_line) != std::string::npos) {
            break;
        }
    }
    int status = 0;
    pid_t reaped = ::waitpid(pid, &status, WNOHANG);
    // Standard error closes a moment before the process is gone: give an exiting
    // program until the deadline to finish.
    while (pipe_closed && reaped == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        reaped = ::waitpid(pid, &status, WNOHANG);
    }
    if (reaped == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    } else {
        result.exited = WIFEXITED(status);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ::close(pipe_fds[0]);
    return result;
}

std::vector<std::string> environment_for(const TempDir& home, const char* platform) {
    return {"HOME=" + home.path(), std::string("QT_QPA_PLATFORM=") + platform,
            "QT_QUICK_BACKEND=software", "XDG_RUNTIME_DIR=" + home.path()};
}

void write_config(const TempDir& home, int port) {
    write_file_text(home.file("kestrolux.json"),
                    "{\"ha_url\": \"\", \"web_port\": " + std::to_string(port) + "}");
}

TEST(StartupE2e, DemoModeLogsTheStartInOrder) {
    TempDir home;
    write_config(home, free_port());
    const std::string rates_line = "[main] FFT-Rate 48000 Hz, Loudness-Rate 48000 Hz";
    RunResult run = run_program({"kestrolux", "--demo"}, environment_for(home, "offscreen"),
                                std::chrono::seconds(20), rates_line);
    const std::string& log = run.standard_error;
    const std::string expected[] = {
        "[main] Config: " + home.file("kestrolux.json") + "\n",
        "[main] Eingabegeräte: [",
        "[audio] Demo-Modus: synthetisches Testsignal (Sweep) erzwungen.\n",
        rates_line + "\n",
    };
    size_t at = 0;
    for (const auto& line : expected) {
        size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\nlog:\n"
                                            << log;
        at = found + line.size();
    }
    EXPECT_EQ(log.find("Error: "), std::string::npos) << log;
    EXPECT_FALSE(run.exited) << "the program ended on its own:\n" << log;
}

TEST(StartupE2e, DemoFromTheEnvironmentEvenWhenEmpty) {
    TempDir home;
    write_config(home, free_port());
    const std::string demo_line = "[audio] Demo-Modus";
    std::vector<std::string> environment = environment_for(home, "offscreen");
    environment.push_back("KESTROLUX_DEMO=");
    RunResult run = run_program({"kestrolux"}, environment, std::chrono::seconds(20), demo_line);
    EXPECT_NE(run.standard_error.find(demo_line), std::string::npos) << run.standard_error;
}

TEST(StartupE2e, UnusablePlatformEndsWithErrorStatus1) {
    TempDir home;
    write_config(home, free_port());
    RunResult run = run_program({"kestrolux", "--demo"}, environment_for(home, "nonexistent"),
                                std::chrono::seconds(30));
    ASSERT_TRUE(run.exited) << run.standard_error;
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.standard_error.find("\nError: "), std::string::npos) << run.standard_error;
}

}  // namespace
