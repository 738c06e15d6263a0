/*
 * End-to-end tests of the built program in demo mode, on the offscreen platform, in a temporary
 * home whose config names a free loopback port for the settings server. Each run waits for the
 * kListening log line before sending any request. One test shows that a German C library locale
 * does not change the decimals of a save, either in the API answer or in the file. The other
 * stores an extreme min_freq and checks that the server keeps answering, that the UI thread keeps
 * sleeping in its event loop, that memory stays bounded, and that a restart reading the stored
 * value does the same.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "built_locale.h"
#include "http_probe.h"
#include "program_run.h"
#include "temp_dir.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;
using Clock = RunningProgram::Clock;

// The log line that listening() waits for before any request is sent.
const std::string kListening = "[web] Konfigurations-UI erreichbar";

// A minimal config: an empty ha_url and the test's port for the settings server.
void write_config(const TempDir& home, int port) {
    write_file_text(home.file("kestrolux.json"),
                    "{\"ha_url\": \"\", \"web_port\": " + std::to_string(port) + "}");
}

ProbeAnswer post_config(int port, const std::string& body) {
    return send_raw(
        port, request_text("POST", "/api/config", body, {{"Content-Type", "application/json"}}));
}

// Reads the program's log until its settings server listens.
testing::AssertionResult listening(RunningProgram& program) {
    if (program.read_until(kListening, Clock::now() + kWaitBound)) {
        return testing::AssertionSuccess();
    }
    return wait_ran_out("\"" + kListening + "\"", kWaitBound) << "\n" << program.standard_error();
}

// The scheduler state of the program's main thread (the UI thread): 'R'
// running, 'S' sleeping in the event loop, ...
char main_thread_state(pid_t pid) {
    // The main thread's task id equals the pid. Its state is the field after the space that
    // follows the ')' closing the command name; rfind is used because the name itself may contain
    // ')'. Unreadable or short text gives '?'.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t end = text.rfind(')');
    return end == std::string::npos || end + 2 >= text.size() ? '?' : text[end + 2];
}

long resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // VmRSS is given in kB; stol skips the leading spaces and stops before " kB". The result
        // is -1 when the line is missing.
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// Watches the program for `span` at least: the settings server answers every
// time, the UI thread keeps returning to its event loop (it is seen asleep
// there three times; a loaded machine may take longer to show that than the
// span) and the memory does not run away.
void expect_responsive(RunningProgram& program, int port, std::chrono::milliseconds span) {
    const long rss_before = resident_kib(program.pid());
    int asleep = 0;
    int samples = 0;
    const auto end = Clock::now() + span;
    const auto given_up = end + kWaitBound;
    // The loop runs for at least `span`, and then for up to kWaitBound more while fewer than three
    // sleeps have been seen; at 20 ms a look, 3 s is about 150 looks.
    for (; Clock::now() < end || (asleep < 3 && Clock::now() < given_up); ++samples) {
        // The server is probed only on every tenth look, so the probes themselves do not keep the
        // program busy.
        if (samples % 10 == 0) {
            ProbeAnswer status = send_raw(port, request_text("GET", "/api/status"), 5);
            ASSERT_EQ(status.status, 200) << "no answer from the settings server";
        }
        char state = main_thread_state(program.pid());
        if (state == 'S') ++asleep;
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_GE(asleep, 3) << "the UI thread never waited in its event loop in " << samples
                         << " looks";
    // 64 * 1024 KiB is 64 MiB of growth over the whole watch.
    EXPECT_LT(resident_kib(program.pid()) - rss_before, 64 * 1024) << "KiB grown";
}

TEST(RealBoardE2e, AGermanBoardKeepsEveryDecimalOfABrowserSave) {
    GermanLocale german;
    TempDir home;
    const int port = free_loopback_port();
    write_config(home, port);
    std::vector<std::string> environment = program_environment(home.path(), "offscreen");
    for (const std::string& entry : german.environment()) environment.push_back(entry);

    // The environment really gives a German C library: coreutils' printf follows it.
    RunningProgram printf_run("/bin/sh", {"sh", "-c", "/usr/bin/printf %.1f 1.5 >&2"}, environment);
    // The printf call checks that the environment really gives a comma decimal: 1.5 prints as
    // "1,5".
    printf_run.read_until_closed(Clock::now() + 10s);
    ASSERT_EQ(printf_run.standard_error(), "1,5");

    // The program gets the same German environment that the printf check used.
    RunningProgram program(KESTROLUX_BINARY, {"kestrolux", "--demo"}, environment);
    ASSERT_TRUE(listening(program));
    const std::string body = R"({"lufs_target": -18.5, "lufs_transition": 2.5, "dba_cal": 0.7,)"
                             R"( "ha_url": "", "web_port": )" +
                             std::to_string(port) + "}";
    ProbeAnswer saved = post_config(port, body);
    EXPECT_EQ(saved.status, 200);
    EXPECT_EQ(saved.body, R"({"ok":true})");

    const std::string answer = send_raw(port, request_text("GET", "/api/config")).body;
    EXPECT_NE(answer.find(R"("lufs_target":-18.5,)"), std::string::npos) << answer;
    EXPECT_NE(answer.find(R"("lufs_transition":2.5,)"), std::string::npos) << answer;
    // The API answers with the float nearest 0.7 widened to a double, while the file below keeps
    // the short form 0.7.
    EXPECT_NE(answer.find(R"("dba_cal":0.699999988079071,)"), std::string::npos) << answer;
    const std::string file = read_file_text(home.file("kestrolux.json"));
    EXPECT_NE(file.find(R"("lufs_target": -18.5,)"), std::string::npos) << file;
    EXPECT_NE(file.find(R"("lufs_transition": 2.5,)"), std::string::npos) << file;
    EXPECT_NE(file.find(R"("dba_cal": 0.7,)"), std::string::npos) << file;
}

TEST(RealBoardE2e, AnAbsurdFrequencyRangeNeitherHangsNorBloatsTheProgram) {
    TempDir home;
    const int port = free_loopback_port();
    write_config(home, port);
    const std::vector<std::string> environment = program_environment(home.path(), "offscreen");
    {
        RunningProgram program(KESTROLUX_BINARY, {"kestrolux", "--demo"}, environment);
        ASSERT_TRUE(listening(program));
        ProbeAnswer saved =
            post_config(port, R"({"min_freq": 1e16, "freq_scale": "linear", "ha_url": "",)"
                              R"( "web_port": )" +
                                  std::to_string(port) + "}");
        EXPECT_EQ(saved.body, R"({"ok":true})");
        expect_responsive(program, port, 3s);
        const std::string answer = send_raw(port, request_text("GET", "/api/config")).body;
        // 1.0000000272564224e16 is the float nearest 1e16, widened to a double.
        EXPECT_NE(answer.find(R"("min_freq":1.0000000272564224e16,)"), std::string::npos) << answer;
    }
    // The value is stored: the next start reads it and runs just the same.
    RunningProgram again(KESTROLUX_BINARY, {"kestrolux", "--demo"}, environment);
    ASSERT_TRUE(listening(again));
    expect_responsive(again, port, 2s);
}

}  // namespace
