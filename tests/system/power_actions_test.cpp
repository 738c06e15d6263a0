/*
 * Checks run_system_action, the power handlers and restart_app against stub commands that
 * PathStubs puts on PATH, so the real sudo and systemctl never run. Recorder stubs append each
 * call to calls.txt, and the tests compare that log and the returned Status text with what each
 * case expects. Other stubs write what the started command inherited, such as open descriptors or
 * signal masks, into a file in the stub directory, and the test parses that file after the action
 * returns. The handler tests also look in the log ring through log_has. Each test builds its own
 * PathStubs, so the stub PATH holds only for that test's body.
 */
#include "system/power_actions.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "core/log_ring.h"
#include "path_stubs.h"
#include "system/power_handlers.h"

namespace {

// Compares whole lines, so a log entry with extra text around the message does not count as a
// match.
bool log_has(const std::string& line) {
    for (const auto& entry : log_snapshot()) {
        if (entry.line == line) return true;
    }
    return false;
}

}  // namespace

// Each case gets a fresh PathStubs, so calls.txt starts empty. In the second case sudo exits 1, so
// systemctl is then run plain, and its exit 0 makes the outcome ok. In the last case the plain
// call exits 3, and that status becomes the error text.
TEST(RunSystemAction, TriesSudoFirstThenPlainSystemctl) {
    struct Case {
        int sudo_status;  // -1: no sudo on PATH
        int systemctl_status;
        std::string expected_calls;
        std::string expected_error;  // empty: success
    };
    const Case cases[] = {
        {0, 0, "sudo -n systemctl reboot\n", ""},
        {1, 0, "sudo -n systemctl reboot\nsystemctl reboot\n", ""},
        {-1, 0, "systemctl reboot\n", ""},
        {1, 3, "sudo -n systemctl reboot\nsystemctl reboot\n", "systemctl reboot: exit status: 3"},
    };
    for (const auto& c : cases) {
        PathStubs stubs;
        // With no sudo stub, PATH holds only the stub directory, so the sudo lookup fails and only
        // the plain call is recorded.
        if (c.sudo_status >= 0) stubs.add_recorder("sudo", c.sudo_status);
        stubs.add_recorder("systemctl", c.systemctl_status);
        Status outcome = run_system_action("reboot");
        EXPECT_EQ(stubs.calls(), c.expected_calls);
        // Success maps to the empty string, so one comparison covers both kinds of outcome.
        EXPECT_EQ(outcome.ok() ? "" : outcome.error().text, c.expected_error);
    }
}

TEST(RunSystemAction, ReportsASignal) {
    PathStubs stubs;
    stubs.add_recorder("sudo", 1);
    // The stub's shell kills itself, so the command ends by a signal and not by an exit status,
    // and the message names both the number and the signal.
    stubs.add("systemctl", "kill -9 $$");
    Status outcome = run_system_action("poweroff");
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().text, "systemctl poweroff: signal: 9 (SIGKILL)");
}

TEST(RunSystemAction, ReportsAMissingCommand) {
    PathStubs stubs;
    // The stub directory is empty and nothing else is on PATH, so even the plain systemctl lookup
    // fails. The error is then the bare system message, with no command in front of it.
    Status outcome = run_system_action("poweroff");
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().text, "No such file or directory");
}

TEST(RunSystemAction, CommandsInheritNoDescriptorsAboveStandardError) {
    PathStubs stubs;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);  // deliberately without close-on-exec
    // dup2 clears close-on-exec on the copy at 77, so only the spawning code can keep descriptor
    // 77 out of the command.
    ASSERT_EQ(dup2(fds[0], 77), 77);
    std::string listing = stubs.dir() + "/fds.txt";
    stubs.add("sudo", "for f in /proc/$$/fd/*; do echo \"${f##*/}\"; done > '" + listing + "'");
    EXPECT_TRUE(run_system_action("reboot").ok());
    std::string seen = read_file_text(listing);
    // Descriptor 2 has to be listed, which shows that the listing ran and that the standard
    // descriptors are still passed on.
    EXPECT_NE(seen.find("2\n"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("77\n"), std::string::npos) << seen;
    close(77);
    close(fds[0]);
    close(fds[1]);
}

TEST(RunSystemAction, CommandsStartWithTheSignalsOfAFreshStart) {
    PathStubs stubs;
    const std::string seen_file = stubs.dir() + "/signals.txt";
    stubs.add("sudo",
              "while read -r line; do case $line in SigBlk*|SigIgn*) printf '%s\\n' "
              "\"$line\";; esac; done < /proc/$$/status > '" +
                  seen_file + "'");
    // An ignored signal stays ignored in a new program, and a thread's mask
    // goes with it: the web server's threads block SIGPIPE.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before {};
    // SIGHUP is ignored for the whole process during the action, and the old disposition is kept
    // so it can be put back afterwards.
    ASSERT_EQ(sigaction(SIGHUP, &ignore, &before), 0);
    // The action runs on a thread whose mask blocks SIGPIPE, so a spawn that took over the calling
    // thread's mask would show SIGPIPE in SigBlk.
    std::thread([] {
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
        EXPECT_TRUE(run_system_action("reboot").ok());
    }).join();
    sigaction(SIGHUP, &before, nullptr);
    std::istringstream seen(read_file_text(seen_file));
    std::map<std::string, uint64_t> masks;
    // Each line is a label such as "SigBlk:" followed by a hexadecimal mask, so the value is
    // parsed in base 16.
    for (std::string name, bits; seen >> name >> bits;) {
        masks[name] = std::stoull(bits, nullptr, 16);
    }
    // Exactly two entries shows that both status lines were read.
    ASSERT_EQ(masks.size(), 2u) << read_file_text(seen_file);
    EXPECT_EQ(masks["SigBlk:"], 0u);
    // The C library's own signals below SIGRTMIN are not the program's: the
    // library's spawn leaves them ignored, and each program's library sets
    // them up itself.
    uint64_t library_signals = 0;
    // In the /proc masks, bit n-1 stands for signal n. For example, signal 32 is bit 31, so the
    // loop sets one bit for each signal from 32 up to SIGRTMIN-1.
    for (int signal_number = 32; signal_number < SIGRTMIN; ++signal_number) {
        library_signals |= uint64_t{1} << (signal_number - 1);
    }
    // Only those library bits may stay ignored. The SIGHUP ignore set above must not reach the
    // command.
    EXPECT_EQ(masks["SigIgn:"] & ~library_signals, 0u) << std::hex << masks["SigIgn:"];
}

// sudo exits 1 and systemctl exits 4, so both actions fail. Each handler sends exactly one line to
// the sink, and the log holds both the request and the failure.
TEST(PowerHandlers, FailureIsLoggedAndShownInTheStatusLine) {
    PathStubs stubs;
    stubs.add_recorder("sudo", 1);
    stubs.add_recorder("systemctl", 4);
    std::vector<std::string> status;
    auto sink = [&](const std::string& text) { status.push_back(text); };

    on_reboot_confirmed(sink);
    on_poweroff_confirmed(sink);
    EXPECT_EQ(status, (std::vector<std::string>{
                          "Neustart fehlgeschlagen: systemctl reboot: exit status: 4",
                          "Herunterfahren fehlgeschlagen: systemctl poweroff: exit status: 4"}));
    EXPECT_TRUE(log_has("[power] System-Neustart angefordert."));
    EXPECT_TRUE(log_has("[power] Neustart fehlgeschlagen: systemctl reboot: exit status: 4"));
    EXPECT_TRUE(log_has("[power] Herunterfahren angefordert."));
    EXPECT_TRUE(
        log_has("[power] Herunterfahren fehlgeschlagen: systemctl poweroff: exit status: 4"));
}

// sudo succeeds, so systemctl is never run and the sink is never called.
TEST(PowerHandlers, SuccessLeavesTheStatusLineAlone) {
    PathStubs stubs;
    stubs.add_recorder("sudo", 0);
    bool touched = false;
    on_poweroff_confirmed([&](const std::string&) { touched = true; });
    // On success a null sink is accepted, because the handler has nothing to report.
    on_reboot_confirmed(nullptr);
    EXPECT_FALSE(touched);
    EXPECT_EQ(stubs.calls(), "sudo -n systemctl poweroff\nsudo -n systemctl reboot\n");
}

TEST(RebootSystem, LogsTheRequest) {
    PathStubs stubs;
    stubs.add_recorder("sudo", 0);
    EXPECT_TRUE(reboot_system().ok());
    EXPECT_TRUE(log_has("[power] System-Neustart angefordert."));
}

// The threadsafe style runs the death test in a freshly started child, so the setenv only affects
// that child. INVOCATION_ID counts as set even when its value is empty.
TEST(RestartAppDeathTest, UnderTheServiceManagerExitsWithStatusZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("INVOCATION_ID", "", 1);
            restart_app();
        },
        testing::ExitedWithCode(0), "App-Neustart angefordert");
}
