#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <cstring>
#include <exception>
#include <filesystem>
#include <nlohmann/json.hpp>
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

const std::string kListening = "[web] Konfigurations-UI erreichbar";

// Settings whose one tile names `entity`: which save the file holds.
std::string settings_text(int port, const std::string& entity,
                          const std::string& capture_device = "") {
    return R"({"ha_url": "", "web_port": )" + std::to_string(port) +
           R"(, "input_leds": [{"index": 0, "color": "#888888", "entity": ")" + entity +
           R"("}], "fft_input": {"device": ")" + capture_device +
           R"(", "channel": 0}, "loudness_input": {"device": ")" + capture_device +
           R"(", "channel": 0}})";
}

// The tile's entity in the settings file, or what is wrong with the file.
std::string stored_entity(const TempDir& home) {
    try {
        const auto stored = nlohmann::json::parse(read_file_text(home.file("kestrolux.json")));
        return stored.at("input_leds").at(0).at("entity").get<std::string>();
    } catch (const std::exception& error) {
        return std::string("(no whole settings file: ") + error.what() + ")";
    }
}

// Files of the home folder other than the settings file itself, such as the
// temporary file of a save cut off half-way.
std::vector<std::string> other_files(const TempDir& home) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(home.path())) {
        const std::string name = entry.path().filename().string();
        if (name != "kestrolux.json") names.push_back(name);
    }
    return names;
}

testing::AssertionResult logged(RunningProgram& program, const std::string& text) {
    if (program.read_until(text, Clock::now() + kWaitBound)) return testing::AssertionSuccess();
    return wait_ran_out("\"" + text + "\"", kWaitBound) << "\n" << program.standard_error();
}

// POST /api/config one save after another, each naming its number, until the
// program is gone: a save is under way whenever a signal comes.
class SaveLoop {
  public:
    explicit SaveLoop(int port)
        : thread_([this, port] {
              for (int n = 0; !done_; ++n) {
                  try {
                      const ProbeAnswer answer = send_raw(
                          port, request_text("POST", "/api/config", settings_text(port, name(n)),
                                             {{"Content-Type", "application/json"}}));
                      if (answer.status != 200) return;
                  } catch (const std::exception&) {
                      return;  // no longer listening
                  }
                  answered_ = n;
              }
          }) {}
    ~SaveLoop() {
        done_ = true;
        thread_.join();
    }
    SaveLoop(const SaveLoop&) = delete;
    SaveLoop& operator=(const SaveLoop&) = delete;

    static std::string name(int n) { return "save-" + std::to_string(n); }
    // The number of the last save answered, -1 before the first.
    int answered() const { return answered_; }

  private:
    std::atomic<bool> done_{false};
    std::atomic<int> answered_{-1};
    std::thread thread_;
};

TEST(StopSignalE2e, TermAndIntEndTheProgramWithStatus0AndTheSettingsFileWhole) {
    for (const int signal_number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(::strsignal(signal_number));
        TempDir home;
        const int port = free_loopback_port();
        write_file_text(home.file("kestrolux.json"), settings_text(port, "start"));
        RunningProgram program(KESTROLUX_BINARY, {"kestrolux", "--demo"},
                               program_environment(home.path(), "offscreen"));
        ASSERT_TRUE(logged(program, kListening));
        int last_answered = -1;
        {
            SaveLoop saves(port);
            ASSERT_TRUE(wait_until([&] { return saves.answered() >= 3; }, "three saves answered"));
            ASSERT_EQ(::kill(program.pid(), signal_number), 0);
            const std::optional<int> status = program.wait_exit(Clock::now() + kWaitBound);
            ASSERT_TRUE(status) << wait_ran_out("the program to end", kWaitBound).message();
            program.read_until_closed(Clock::now() + kWaitBound);
            EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
                << wait_status_text(*status) << "\n"
                << program.standard_error();
            last_answered = saves.answered();
        }
        // The last save answered, or the one under way when the signal came.
        const std::string stored = stored_entity(home);
        EXPECT_TRUE(stored == SaveLoop::name(last_answered) ||
                    stored == SaveLoop::name(last_answered + 1))
            << stored << ", last save answered " << last_answered;
        EXPECT_EQ(other_files(home), std::vector<std::string>());
    }
}

TEST(StopSignalE2e, ASecondSignalWhileTheProgramEndsEndsItAtOnce) {
    TempDir home;
    const int port = free_loopback_port();
    write_file_text(home.file("kestrolux.json"), settings_text(port, "start"));
    RunningProgram program(KESTROLUX_BINARY, {"kestrolux", "--demo"},
                           program_environment(home.path(), "offscreen"));
    ASSERT_TRUE(logged(program, kListening));
    // Held by the scheduler, the program takes both signals as it goes on: the
    // second comes while the first one's end is still ahead.
    ASSERT_EQ(::kill(program.pid(), SIGSTOP), 0);
    int held = 0;
    ASSERT_EQ(::waitpid(program.pid(), &held, WUNTRACED), program.pid());
    ASSERT_TRUE(WIFSTOPPED(held));
    ::kill(program.pid(), SIGTERM);
    ::kill(program.pid(), SIGINT);
    ::kill(program.pid(), SIGCONT);
    const std::optional<int> status = program.wait_exit(Clock::now() + kWaitBound);
    ASSERT_TRUE(status) << wait_ran_out("the program to end", kWaitBound).message();
    EXPECT_TRUE(WIFSIGNALED(*status) &&
                (WTERMSIG(*status) == SIGTERM || WTERMSIG(*status) == SIGINT))
        << wait_status_text(*status);
}

TEST(StopSignalE2e, ASignalWhileTheProgramWaitsForItsCaptureDeviceEndsItWithStatus0) {
    TempDir home;
    const int port = free_loopback_port();
    write_file_text(home.file("kestrolux.json"), settings_text(port, "start", "kx_fehlt"));
    RunningProgram program(KESTROLUX_BINARY, {"kestrolux"},
                           program_environment(home.path(), "offscreen"));
    // Logged just before the program starts to wait up to 5 s for the device.
    ASSERT_TRUE(logged(program, "[main] Eingabegeräte: "));
    ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
    const std::optional<int> status = program.wait_exit(Clock::now() + kWaitBound);
    ASSERT_TRUE(status) << wait_ran_out("the program to end", kWaitBound).message();
    program.read_until_closed(Clock::now() + kWaitBound);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << wait_status_text(*status);
    EXPECT_EQ(program.standard_error().find("Kein Eingabegerät beim Start"), std::string::npos)
        << "the program waited out its wait for the device:\n"
        << program.standard_error();
    EXPECT_EQ(stored_entity(home), "start");
}

}  // namespace
