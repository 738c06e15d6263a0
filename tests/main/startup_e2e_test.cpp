/*
 * End-to-end tests that start the built program as a child process and read its standard error.
 * run_program waits either for the program to close its output or for a given line. It then
 * collects the exit status and a note of what it waited for in vain. The tests check the order of
 * the startup log, demo mode enabled from the environment, and the exit status when the display
 * platform is unusable.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "program_run.h"
#include "temp_dir.h"
#include "wait_until.h"

namespace {

struct RunResult {
    std::string standard_error;
    bool exited = false;
    // The status stays -1 when the program did not exit normally or was still running when the
    // wait ended.
    int status = -1;
    // What the run waited for in vain, when `limit` ran out first; for failure messages.
    std::string ran_out;
};

// Runs the program with the given environment additions and collects its
// standard error until it exits or `limit` has passed (then it is killed).
RunResult run_program(const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment, std::chrono::milliseconds limit,
                      const std::string& stop_after_line = {}) {
    RunningProgram program(KESTROLUX_BINARY, arguments, environment);
    const auto deadline = RunningProgram::Clock::now() + limit;
    bool waited_out = false;
    if (stop_after_line.empty()) {
        program.read_until_closed(deadline);
        // The wait counts as run out only if the output is still open, because a closed output
        // means the program ended first.
        waited_out = !program.output_closed();
    } else {
        // A missing line counts as run out only while the output is open, so a program that ended
        // early is reported through its status instead.
        waited_out = !program.read_until(stop_after_line, deadline) && !program.output_closed();
    }
    // Standard error closes a moment before the process is gone: give an exiting
    // program until the deadline to finish.
    std::optional<int> status =
        program.wait_exit(program.output_closed() ? deadline : RunningProgram::Clock::now());
    RunResult result;
    result.standard_error = program.standard_error();
    if (waited_out) {
        const std::string what =
            stop_after_line.empty() ? "the program to end" : "\"" + stop_after_line + "\"";
        result.ran_out = std::string(wait_ran_out(what, limit).message()) + "\n";
    }
    if (status) {
        result.exited = WIFEXITED(*status);
        result.status = WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    }
    return result;
}

std::vector<std::string> environment_for(const TempDir& home, const char* platform) {
    return program_environment(home.path(), platform);
}

void write_config(const TempDir& home, int port) {
    write_file_text(home.file("kestrolux.json"),
                    "{\"ha_url\": \"\", \"web_port\": " + std::to_string(port) + "}");
}

TEST(StartupE2e, DemoModeLogsTheStartInOrder) {
    TempDir home;
    write_config(home, free_loopback_port());
    const std::string rates_line = "[main] FFT-Rate 48000 Hz, Loudness-Rate 48000 Hz";
    RunResult run = run_program({"kestrolux", "--demo"}, environment_for(home, "offscreen"),
                                kWaitBound, rates_line);
    const std::string& log = run.standard_error;
    const std::string expected[] = {
        // A platform given in the environment is kept, and the display line says so.
        "[main] Anzeige: QT_QPA_PLATFORM=offscreen vorgegeben\n",
        "[main] Config: " + home.file("kestrolux.json") + "\n",
        "[main] Eingabegeräte: [",
        "[audio] Demo-Modus: synthetisches Testsignal (Sweep) erzwungen.\n",
        rates_line + "\n",
    };
    // Each search starts after the end of the previous match, so both presence and order are
    // checked.
    size_t at = 0;
    for (const auto& line : expected) {
        size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos)
            << run.ran_out << "missing or out of order: " << line << "\nlog:\n"
            << log;
        at = found + line.size();
    }
    EXPECT_EQ(log.find("Error: "), std::string::npos) << log;
    // Reading stopped at the rates line, and at that point the program is expected to still be
    // running.
    EXPECT_FALSE(run.exited) << "the program ended on its own:\n" << log;
}

TEST(StartupE2e, DemoFromTheEnvironmentEvenWhenEmpty) {
    TempDir home;
    write_config(home, free_loopback_port());
    const std::string demo_line = "[audio] Demo-Modus";
    std::vector<std::string> environment = environment_for(home, "offscreen");
    // The argument list has no --demo here, so an empty KESTROLUX_DEMO value alone is expected to
    // turn demo mode on.
    environment.push_back("KESTROLUX_DEMO=");
    RunResult run = run_program({"kestrolux"}, environment, kWaitBound, demo_line);
    EXPECT_NE(run.standard_error.find(demo_line), std::string::npos)
        << run.ran_out << run.standard_error;
}

TEST(StartupE2e, UnusablePlatformEndsWithErrorStatus1) {
    TempDir home;
    write_config(home, free_loopback_port());
    // With a platform that does not exist, the program must exit by itself with status 1 and an
    // Error line that starts on a new line.
    RunResult run =
        run_program({"kestrolux", "--demo"}, environment_for(home, "nonexistent"), kWaitBound);
    ASSERT_TRUE(run.exited) << run.ran_out << run.standard_error;
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.standard_error.find("\nError: "), std::string::npos) << run.standard_error;
}

}  // namespace
