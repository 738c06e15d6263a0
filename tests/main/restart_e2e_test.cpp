#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "http_probe.h"
#include "program_run.h"
#include "system/process_run.h"
#include "temp_dir.h"
#include "wait_until.h"

namespace {

using Clock = RunningProgram::Clock;
using std::chrono::milliseconds;
namespace fs = std::filesystem;

const std::string kListening = "[web] Konfigurations-UI erreichbar";

// A mask of /proc/<pid>/status ("SigBlk", "SigIgn") without the C library's own
// signals below SIGRTMIN, which are not the program's to set.
uint64_t signal_mask(pid_t pid, const std::string& name) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (!line.starts_with(name + ":")) continue;
        uint64_t mask = std::stoull(line.substr(name.size() + 1), nullptr, 16);
        for (int signal_number = 32; signal_number < SIGRTMIN; ++signal_number) {
            mask &= ~(uint64_t{1} << (signal_number - 1));
        }
        return mask;
    }
    ADD_FAILURE() << "no " << name << " for process " << pid;
    return 0;
}

std::vector<std::string> environment_of(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    std::vector<std::string> entries;
    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find('\0', start), text.size());
        entries.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return entries;
}

// The program offscreen in demo mode from `binary`, not under a service
// manager, with its settings page on a port of its own. It is started as a
// fresh start: every signal at its default action.
struct ProgramOnPage {
    TempDir home;
    int port = free_loopback_port();
    RunningProgram program;

    ProgramOnPage(const std::string& binary, const std::vector<std::string>& environment)
        : program("/usr/bin/env", {"env", "--default-signal", binary, "--demo"},
                  with_config(environment)) {}

    std::vector<std::string> with_config(std::vector<std::string> environment) const {
        write_file_text(home.file("kestrolux.json"),
                        "{\"ha_url\": \"\", \"web_port\": " + std::to_string(port) + "}");
        const auto base = program_environment(home.path(), "offscreen");
        environment.insert(environment.begin(), base.begin(), base.end());
        return environment;
    }

    // Asks for a restart on the page and waits for the new image to answer there.
    testing::AssertionResult restart_from_page() {
        const auto first = program.read_until(kListening, Clock::now() + kWaitBound);
        if (!first) return testing::AssertionFailure() << program.standard_error();
        const ProbeAnswer answer = send_raw(port, request_text("POST", "/api/restart"));
        if (answer.body != R"({"ok":true})") {
            return testing::AssertionFailure() << answer.status << " " << answer.body;
        }
        if (!program.read_until(kListening, Clock::now() + kWaitBound, *first)) {
            return testing::AssertionFailure() << "the restarted program did not come back:\n"
                                               << program.standard_error();
        }
        if (program.wait_exit(Clock::now())) {
            return testing::AssertionFailure() << "ended:\n" << program.standard_error();
        }
        const ProbeAnswer status = send_raw(port, request_text("GET", "/api/status"));
        if (status.status != 200) return testing::AssertionFailure() << status.status;
        return testing::AssertionSuccess();
    }
};

bool answers_on(int port) {
    try {
        return send_raw(port, request_text("GET", "/api/status"), 2).status != 0;
    } catch (const std::exception&) {
        return false;  // nothing listens
    }
}

// SIGTERM some time after the page's restart was answered; the restart itself
// comes 0.3 s after that. Held: the program is held from then until the
// restart's moment has passed, as a busy machine's scheduler holds it, and gets
// the signal meanwhile, so that the stop and the restart go on side by side
// once it runs again.
struct StopDuringRestart {
    milliseconds after;
    bool held;
};

TEST(RestartE2e, AStopAskedForAroundARestartEndsTheProgram) {
    const std::vector<StopDuringRestart> cases = {
        {milliseconds(0), false},   {milliseconds(50), false},  {milliseconds(100), false},
        {milliseconds(200), false}, {milliseconds(250), false}, {milliseconds(300), false},
        {milliseconds(350), false}, {milliseconds(200), true},  {milliseconds(250), true},
    };
    for (const StopDuringRestart& stop : cases) {
        SCOPED_TRACE("SIGTERM " + std::to_string(stop.after.count()) + " ms after the answer" +
                     (stop.held ? ", held over the restart's moment" : ""));
        ProgramOnPage running(KESTROLUX_BINARY, {});
        ASSERT_TRUE(running.program.read_until(kListening, Clock::now() + kWaitBound))
            << running.program.standard_error();
        const pid_t pid = running.program.pid();
        ASSERT_EQ(send_raw(running.port, request_text("POST", "/api/restart")).body,
                  R"({"ok":true})");
        std::this_thread::sleep_for(stop.after);
        if (stop.held) {
            ASSERT_EQ(::kill(pid, SIGSTOP), 0);
            int held = 0;
            ASSERT_EQ(::waitpid(pid, &held, WUNTRACED), pid);
            ASSERT_TRUE(WIFSTOPPED(held));
            std::this_thread::sleep_for(milliseconds(200));
            ::kill(pid, SIGTERM);
            ::kill(pid, SIGCONT);
        } else {
            ASSERT_EQ(::kill(pid, SIGTERM), 0);
        }
        const std::optional<int> status = running.program.wait_exit(Clock::now() + kWaitBound);
        EXPECT_TRUE(status) << wait_ran_out("the program to end", kWaitBound).message()
                            << (answers_on(running.port) ? ", it answers on its port" : "") << "\n"
                            << running.program.standard_error();
        if (!status) continue;
        // A signal that comes once the process is being replaced, or reaches the
        // new image before it has its handlers, ends it as the signal does by default.
        EXPECT_TRUE((WIFEXITED(*status) && WEXITSTATUS(*status) == 0) ||
                    (WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM))
            << wait_status_text(*status);
        EXPECT_FALSE(answers_on(running.port));
    }
}

TEST(RestartE2e, ARestartFromThePageStartsAfresh) {
    // The mark of a display that failed in this run: the person's restart tries it again.
    ProgramOnPage running(KESTROLUX_BINARY,
                          {"KESTROLUX_FAILED_DISPLAY=linuxfb:fb=/dev/fb0 /dev/fb0: fake 1024,768 "
                           "16\nFramebuffer /dev/fb0: Qt fand keinen Bildschirm"});
    ASSERT_TRUE(running.program.read_until(kListening, Clock::now() + kWaitBound))
        << running.program.standard_error();
    const pid_t pid = running.program.pid();
    const uint64_t ignored_at_start = signal_mask(pid, "SigIgn");

    ASSERT_TRUE(running.restart_from_page());
    // The web server's thread that restarts blocks SIGPIPE. The C library
    // blocks every signal for a moment while it starts a thread or a command:
    // the mask is read until it is the program's own.
    uint64_t blocked = 0;
    EXPECT_TRUE(wait_until([&] { return (blocked = signal_mask(pid, "SigBlk")) == 0; },
                           "no signal blocked"))
        << "SigBlk " << std::hex << blocked;
    EXPECT_EQ(signal_mask(pid, "SigIgn"), ignored_at_start);
    for (const std::string& entry : environment_of(pid)) {
        EXPECT_FALSE(entry.starts_with("KESTROLUX_FAILED_DISPLAY=")) << entry;
    }
}

TEST(RestartE2e, AfterItsFileWasReplacedARestartRunsTheNewFile) {
    TempDir installed;
    const std::string binary = installed.file("kestrolux");
    fs::copy_file(KESTROLUX_BINARY, binary);
    ProgramOnPage running(binary, {});
    ASSERT_TRUE(running.program.read_until(kListening, Clock::now() + kWaitBound))
        << running.program.standard_error();

    // Installed anew, as a build or a package does: a new file takes the path.
    fs::copy_file(KESTROLUX_BINARY, binary + ".new");
    fs::rename(binary + ".new", binary);
    struct stat new_file {};
    ASSERT_EQ(stat(binary.c_str(), &new_file), 0);

    ASSERT_TRUE(running.restart_from_page());
    const std::string image = "/proc/" + std::to_string(running.program.pid()) + "/exe";
    struct stat running_image {};
    ASSERT_EQ(stat(image.c_str(), &running_image), 0);
    EXPECT_EQ(running_image.st_ino, new_file.st_ino);
    EXPECT_EQ(fs::read_symlink(image).string(), binary);
}

}  // namespace
