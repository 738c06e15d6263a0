#include "system/power_actions.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/log_ring.h"
#include "path_stubs.h"
#include "system/power_handlers.h"

namespace {

bool log_has(const std::string& line) {
    for (const auto& entry : log_snapshot()) {
        if (entry.line == line) return true;
    }
    return false;
}

}  // namespace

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
        if (c.sudo_status >= 0) stubs.add_recorder("sudo", c.sudo_status);
        stubs.add_recorder("systemctl", c.systemctl_status);
        Status outcome = run_system_action("reboot");
        EXPECT_EQ(stubs.calls(), c.expected_calls);
        EXPECT_EQ(outcome.ok() ? "" : outcome.error().text, c.expected_error);
    }
}

TEST(RunSystemAction, ReportsASignal) {
    PathStubs stubs;
    stubs.add_recorder("sudo", 1);
    stubs.add("systemctl", "kill -9 $$");
    Status outcome = run_system_action("poweroff");
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().text, "systemctl poweroff: signal: 9 (SIGKILL)");
}

TEST(RunSystemAction, ReportsAMissingCommand) {
    PathStubs stubs;
    Status outcome = run_system_action("poweroff");
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().text, "No such file or directory");
}

TEST(RunSystemAction, CommandsInheritNoDescriptorsAboveStandardError) {
    PathStubs stubs;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);  // deliberately without close-on-exec
    ASSERT_EQ(dup2(fds[0], 77), 77);
    std::string listing = stubs.dir() + "/fds.txt";
    stubs.add("sudo", "for f in /proc/$$/fd/*; do echo \"${f##*/}\"; done > '" + listing + "'");
    EXPECT_TRUE(run_system_action("reboot").ok());
    std::string seen = read_file_text(listing);
    EXPECT_NE(seen.find("2\n"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("77\n"), std::string::npos) << seen;
    close(77);
    close(fds[0]);
    close(fds[1]);
}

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

TEST(PowerHandlers, SuccessLeavesTheStatusLineAlone) {
    PathStubs stubs;
    stubs.add_recorder("sudo", 0);
    bool touched = false;
    on_poweroff_confirmed([&](const std::string&) { touched = true; });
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

TEST(RestartAppDeathTest, UnderTheServiceManagerExitsWithStatusZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("INVOCATION_ID", "", 1);
            restart_app();
        },
        testing::ExitedWithCode(0), "App-Neustart angefordert");
}
