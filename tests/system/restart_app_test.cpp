/*
 * Starts the restart probe as a child process and compares the record of its first start with that
 * of the second. run_probe gives the probe a filtered environment, sends its standard error into a
 * file, and waits until the whole chain of starts has ended. It then reads starts.txt, one line
 * per start. field picks single tab-separated name=value entries out of those lines. The cases
 * cover the arguments, the inherited descriptors, the environment, the service-manager exit and
 * which file at the program's path the restarted image comes from.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "temp_dir.h"

extern char** environ;

namespace {

// wait_status is the raw value from waitpid and is decoded with WIFEXITED and WEXITSTATUS.
struct ProbeRun {
    int wait_status = 0;
    std::vector<std::string> starts;
    std::string standard_error;
};

// Runs the restart probe with a clean environment apart from `extra_env`.
ProbeRun run_probe(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& extra_env) {
    TempDir dir;
    // The record path comes first, and the probe returns 2 without it.
    std::vector<std::string> env = {"RESTART_PROBE_RECORD=" + dir.file("starts.txt")};
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        // INVOCATION_ID and RESTART_PROBE_ variables from the test runner are dropped. This way
        // the probe takes the exec path unless a test asks for something else, and it sees only
        // the probe variables that extra_env passes in.
        if (entry.rfind("INVOCATION_ID=", 0) != 0 && entry.rfind("RESTART_PROBE_", 0) != 0) {
            env.push_back(entry);
        }
    }
    env.insert(env.end(), extra_env.begin(), extra_env.end());

    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argv_c, env_c;
    // The char pointers point into the strings of argv and env, and both vectors stay unchanged
    // until posix_spawn has copied them.
    for (auto& a : argv) argv_c.push_back(a.data());
    argv_c.push_back(nullptr);
    for (auto& e : env) env_c.push_back(e.data());
    env_c.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The probe's descriptor 2 is opened onto stderr.txt, so the tests can search its log lines.
    posix_spawn_file_actions_addopen(&actions, 2, dir.file("stderr.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    ProbeRun run;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv_c.data(), env_c.data());
    posix_spawn_file_actions_destroy(&actions);
    // On a failed spawn, starts stays empty, so the size assertions in the test fail as well.
    if (rc != 0) {
        ADD_FAILURE() << "cannot start the probe: " << rc;
        return run;
    }
    // One waitpid is enough because the restart replaces the image inside the same pid, so this
    // returns only after the last start ends.
    waitpid(pid, &run.wait_status, 0);
    std::istringstream starts(read_file_text(dir.file("starts.txt")));
    for (std::string line; std::getline(starts, line);) run.starts.push_back(line);
    run.standard_error = read_file_text(dir.file("stderr.txt"));
    return run;
}

// For example, with "pid=12\targs=a|b\tfds=" and the name "args", the value starts after "args="
// and runs up to the next tab, giving "a|b". The last field has no tab after it, so find returns
// npos and substr takes the rest of the line.
std::string field(const std::string& line, const std::string& name) {
    size_t at = line.find(name + "=");
    if (at == std::string::npos) return "<missing>";
    size_t start = at + name.size() + 1;
    return line.substr(start, line.find('\t', start) - start);
}

}  // namespace

TEST(RestartApp, ReExecutesItselfWithTheSameArgumentsAndNoInheritedDescriptors) {
    // The trailing empty argument has to survive too, and it shows up as the final "|" after "two
    // words". Exit status 7 comes from the second start.
    ProbeRun run = run_probe(RESTART_PROBE_PATH, {"--demo", "two words", ""}, {});
    ASSERT_TRUE(WIFEXITED(run.wait_status));
    EXPECT_EQ(WEXITSTATUS(run.wait_status), 7) << run.standard_error;
    ASSERT_EQ(run.starts.size(), 2u) << run.standard_error;
    EXPECT_EQ(field(run.starts[0], "pid"), field(run.starts[1], "pid"));
    EXPECT_EQ(field(run.starts[0], "args"), "--demo|two words|");
    EXPECT_EQ(field(run.starts[1], "args"), "--demo|two words|");
    // The first start opened an inheritable listening socket, and the second start has to show no
    // descriptors above 2.
    EXPECT_EQ(field(run.starts[1], "fds"), "");
    EXPECT_NE(run.standard_error.find("[power] App-Neustart angefordert."), std::string::npos);
}

// The first start unsets RESTART_PROBE_GIVEN and sets RESTART_PROBE_SET before it restarts. The
// second start still sees the original values, so the restart passes on the environment from
// process start and not the current one.
TEST(RestartApp, TheRestartedImageGetsTheEnvironmentTheProcessStartedWith) {
    ProbeRun run = run_probe(RESTART_PROBE_PATH, {}, {"RESTART_PROBE_GIVEN=from outside"});
    ASSERT_EQ(run.starts.size(), 2u) << run.standard_error;
    EXPECT_EQ(field(run.starts[0], "given"), "from outside");
    EXPECT_EQ(field(run.starts[0], "set"), "-");
    EXPECT_EQ(field(run.starts[1], "given"), "from outside");
    EXPECT_EQ(field(run.starts[1], "set"), "-");
}

// When INVOCATION_ID is present, restart_app exits with status 0 and does not exec, so only one
// start is recorded.
TEST(RestartApp, LeavesTheRestartToTheServiceManager) {
    ProbeRun run = run_probe(RESTART_PROBE_PATH, {"--demo"}, {"INVOCATION_ID="});
    ASSERT_TRUE(WIFEXITED(run.wait_status));
    EXPECT_EQ(WEXITSTATUS(run.wait_status), 0);
    EXPECT_EQ(run.starts.size(), 1u);
}

TEST(RestartApp, RunsTheProgramFileAsItIsAtItsPath) {
    struct Case {
        std::string name;
        // What takes the program's path while it runs: "probe" a copy of the
        // program, "text" a file that cannot run, "" nothing.
        std::string replacement;
        int starts;
        int exit_status;
        std::string log;
    };
    const std::vector<Case> cases = {
        {"replaced by a new file: the new file", "probe", 2, 7, ""},
        {"removed: the running image", "", 2, 7, ""},
        {"replaced by a file that cannot run: the restart fails, status 0", "text", 1, 0,
         "[power] Neustart (exec) fehlgeschlagen: Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir copy_dir;
        const std::string copy = copy_dir.file("restart_probe");
        // The probe runs from a private copy, because renaming over it or unlinking it must not
        // touch the built probe.
        std::filesystem::copy_file(RESTART_PROBE_PATH, copy);
        std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
        const std::string replacement = copy_dir.file("replacement");
        if (c.replacement == "probe") {
            std::filesystem::copy_file(RESTART_PROBE_PATH, replacement);
            std::filesystem::permissions(replacement, std::filesystem::perms::owner_all);
        } else if (c.replacement == "text") {
            write_file_text(replacement, "no program\n");
        }
        // The inode is read before the run: rename moves this inode to the copy's path without
        // changing it, so st_ino tells which file the second start came from.
        struct stat replacement_file {};
        if (!c.replacement.empty()) {
            ASSERT_EQ(stat(replacement.c_str(), &replacement_file), 0);
        }

        ProbeRun run = run_probe(
            copy, {}, {"RESTART_PROBE_REPLACE_WITH=" + (c.replacement.empty() ? "" : replacement)});
        ASSERT_TRUE(WIFEXITED(run.wait_status)) << run.standard_error;
        EXPECT_EQ(WEXITSTATUS(run.wait_status), c.exit_status) << run.standard_error;
        ASSERT_EQ(run.starts.size(), static_cast<size_t>(c.starts)) << run.standard_error;
        if (c.starts == 2) {
            // When the file was removed, the second start must show the same inode as the first
            // one.
            const std::string expected_image = c.replacement.empty()
                                                   ? field(run.starts[0], "image")
                                                   : std::to_string(replacement_file.st_ino);
            EXPECT_EQ(field(run.starts[1], "image"), expected_image);
        }
        if (!c.log.empty()) {
            EXPECT_NE(run.standard_error.find(c.log), std::string::npos) << run.standard_error;
        }
    }
}
