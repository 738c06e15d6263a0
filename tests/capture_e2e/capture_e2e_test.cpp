#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "alsa_rig.h"
#include "http_probe.h"
#include "program_run.h"
#include "temp_dir.h"

namespace {

using namespace std::chrono_literals;
using Clock = RunningProgram::Clock;

const std::string kDeviceLine =
    "[audio] Gerät 'kx_rig': 48000 Hz, 2 Kanäle, Format F32, Puffer Fixed(1024), 2 Route(n)\n";
const std::string kRunningLine = "[audio] Aufnahme läuft (48000 Hz FFT, 48000 Hz Loudness).\n";
const std::string kLostLine = "[audio] Gerät getrennt – warte auf Reconnect …\n";
const std::string kBackLine = "[audio] Gerät wieder verbunden – Aufnahme läuft weiter.\n";

// A quarter of full scale: 20·log10(0.25) dB.
constexpr double kTonePeakDb = -12.04;

RigDevice tone_device() {
    RigDevice device;
    device.signal = [](uint64_t frame, uint16_t) {
        return 0.25f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * frame / 48000.0));
    };
    return device;
}

void write_capture_config(const TempDir& home, int port, const std::string& device = "kx_rig",
                          int audio_buffer = 1024) {
    write_file_text(home.file("kestrolux.json"),
                    "{\"ha_url\": \"\", \"web_port\": " + std::to_string(port) +
                        ", \"audio_buffer\": " + std::to_string(audio_buffer) +
                        ", \"fft_input\": {\"device\": \"" + device +
                        "\", \"channel\": 0}, \"loudness_input\": {\"device\": \"" + device +
                        "\", \"channel\": 1}}");
}

// The status answer once the settings server listens; it starts with the program.
ProbeAnswer fetch_status(int port, Clock::time_point deadline) {
    for (;;) {
        try {
            ProbeAnswer answer = send_raw(port, request_text("GET", "/api/status"), 2);
            if (answer.status != 0) return answer;
        } catch (const std::exception&) {
            // not listening yet
        }
        if (Clock::now() >= deadline) return {};
        std::this_thread::sleep_for(50ms);
    }
}

// The number that follows `"key":` in a compact JSON text.
std::optional<double> number_after(const std::string& body, const std::string& key) {
    const std::string field = "\"" + key + "\":";
    size_t at = body.find(field);
    if (at == std::string::npos) return std::nullopt;
    const char* begin = body.c_str() + at + field.size();
    char* end = nullptr;
    double value = std::strtod(begin, &end);
    if (end == begin) return std::nullopt;
    return value;
}

// Waits until the loudness path reports the rig's tone: its recent true peak lies
// 12 dB under full scale, where silence (a capture that reads nothing) stays far
// below. The recent hold, not the peak since the start: on a loaded machine the
// card may overrun once, as a card does, and the gap's edge peaks higher.
bool tone_measured(int port, Clock::time_point deadline, std::string& last_body) {
    for (;;) {
        last_body = fetch_status(port, deadline).body;
        std::optional<double> peak = number_after(last_body, "tp_short");
        if (peak && std::abs(*peak - kTonePeakDb) < 0.5) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(100ms);
    }
}

// Frames the program takes from the rig over one second: a capture that runs
// takes them at real-time pace; a stopped one only as much as fits into the pipe.
uint64_t frames_taken_in_one_second(const AlsaRig& rig) {
    const uint64_t before = rig.frames_written("kx_rig");
    std::this_thread::sleep_for(1s);
    return rig.frames_written("kx_rig") - before;
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(CaptureE2e, CapturesFromTheRigAndReconnectsAfterALoss) {
    AlsaRig rig({tone_device()});
    TempDir home;
    const int port = free_loopback_port();
    write_capture_config(home, port);
    // Capture mode: nothing may ask for the demo signal.
    ::unsetenv("KESTROLUX_DEMO");
    RunningProgram program(KESTROLUX_BINARY, {"kestrolux"},
                           program_environment(home.path(), "offscreen"), {rig.input_fd("kx_rig")});
    const auto start_deadline = Clock::now() + 20s;
    std::optional<size_t> device_at = program.read_until(kDeviceLine, start_deadline);
    ASSERT_TRUE(device_at) << program.standard_error();
    std::optional<size_t> running_at = program.read_until(kRunningLine, start_deadline, *device_at);
    ASSERT_TRUE(running_at) << "missing or out of order:\n" << program.standard_error();

    ProbeAnswer status = fetch_status(port, Clock::now() + 10s);
    ASSERT_EQ(status.status, 200) << program.standard_error();
    EXPECT_NE(status.body.find("\"synthetic\":false"), std::string::npos) << status.body;
    std::string body;
    EXPECT_TRUE(tone_measured(port, Clock::now() + 10s, body)) << body;

    const auto removed = Clock::now();
    rig.remove_device("kx_rig");
    std::optional<size_t> lost_at = program.read_until(kLostLine, removed + 10s, *running_at);
    ASSERT_TRUE(lost_at) << program.standard_error();
    const double to_loss = seconds_since(removed);

    const auto restored = Clock::now();
    rig.restore_device("kx_rig");
    std::optional<size_t> back_at = program.read_until(kBackLine, restored + 15s, *lost_at);
    ASSERT_TRUE(back_at) << program.standard_error();
    const double to_back = seconds_since(restored);

    // Half of real time at least, and more than the pipe holds.
    EXPECT_GT(frames_taken_in_one_second(rig), 24000u);

    std::cout << "loss logged after " << to_loss << " s, reconnect logged after " << to_back
              << " s\n";
    // One check period plus the time one listing takes (and a pause and the
    // card's proof of its clock for the way back), with room for a busy machine.
    EXPECT_LT(to_loss, 3.0);
    EXPECT_LT(to_back, 6.0);

    const std::string& log = program.standard_error();
    // Exactly the one loss that the test caused, and one reconnect.
    EXPECT_EQ(occurrences(log, kLostLine), 1u) << log;
    EXPECT_EQ(occurrences(log, kBackLine), 1u) << log;
    EXPECT_EQ(log.find("Demo-Modus"), std::string::npos) << log;
    EXPECT_EQ(log.find("Error: "), std::string::npos) << log;
    EXPECT_FALSE(program.wait_exit(Clock::now())) << "the program ended on its own:\n" << log;
    program.kill();
}

TEST(CaptureE2e, SourceClockFivePercentFastRunsPastTheOldLimitWithoutALoss) {
    // The old guard counted all frames since the start and gave up on this
    // source after 40.9 s; a card 50 ppm fast after 11 hours.
    constexpr auto kRunFor = 62s;
    RigDevice fast = tone_device();
    fast.pace = 1.05;
    AlsaRig rig({fast});
    TempDir home;
    const int port = free_loopback_port();
    write_capture_config(home, port);
    ::unsetenv("KESTROLUX_DEMO");
    RunningProgram program(KESTROLUX_BINARY, {"kestrolux"},
                           program_environment(home.path(), "offscreen"), {rig.input_fd("kx_rig")});
    std::optional<size_t> running_at = program.read_until(kRunningLine, Clock::now() + 20s);
    ASSERT_TRUE(running_at) << program.standard_error();
    const auto running = Clock::now();

    // Nothing about a loss may come for the whole run.
    EXPECT_FALSE(program.read_until("[audio] Geräteverlust", running + kRunFor, *running_at))
        << program.standard_error();
    const double seconds = seconds_since(running);
    std::string body;
    EXPECT_TRUE(tone_measured(port, Clock::now() + 10s, body)) << body << "\n"
                                                               << program.standard_error();
    // Still capturing: more than the pipe holds.
    EXPECT_GT(frames_taken_in_one_second(rig), 24000u);

    std::cout << "captured from a source 5 % fast for " << seconds << " s\n";
    const std::string& log = program.standard_error();
    EXPECT_EQ(occurrences(log, kLostLine), 0u) << log;
    EXPECT_EQ(log.find("Device disconnected"), std::string::npos) << log;
    EXPECT_FALSE(program.wait_exit(Clock::now())) << "the program ended on its own:\n" << log;
    program.kill();
}

TEST(CaptureE2e, ProgramHeldByTheSchedulerLosesNoCard) {
    // Periods of 256 frames: the card's buffer holds 21 ms, so most holds
    // overrun it. An overrun is recovered in place: never a lost card, never
    // the banner, and the tone goes on being measured.
    constexpr auto kRunFor = 20s;
    AlsaRig rig({tone_device()});
    TempDir home;
    const int port = free_loopback_port();
    write_capture_config(home, port, "kx_rig", 256);
    ::unsetenv("KESTROLUX_DEMO");
    RunningProgram program(KESTROLUX_BINARY, {"kestrolux"},
                           program_environment(home.path(), "offscreen"), {rig.input_fd("kx_rig")});
    std::optional<size_t> running_at =
        program.read_until("[audio] Aufnahme läuft", Clock::now() + 20s);
    ASSERT_TRUE(running_at) << "not running within 20 s:\n" << program.standard_error();

    program.hold_now_and_then(Clock::now() + kRunFor);
    program.read_until("\x01", Clock::now() + 2s, *running_at);
    std::string body;
    EXPECT_TRUE(tone_measured(port, Clock::now() + 10s, body)) << body;
    const std::string& log = program.standard_error();
    EXPECT_EQ(log.find("[audio] Geräteverlust", *running_at), std::string::npos) << log;
    EXPECT_EQ(occurrences(log, kLostLine), 0u) << log;
    EXPECT_NE(body.find("\"synthetic\":false"), std::string::npos) << body;
    program.kill();
}

TEST(CaptureE2e, NullDeviceNeverCountsAsRunningOnAHeldProgram) {
    // A source without a clock, read by a program that the machine holds now
    // and then: never "running", never a reconnect, nothing on the paths.
    constexpr auto kRunFor = 15s;
    AlsaRig rig({tone_device()});
    TempDir home;
    write_file_text(home.file("null.conf"),
                    "pcm.kx_null { type null hint { show on description \"test\" } }\n");
    ::setenv("ALSA_CONFIG_PATH", (rig.config_path() + ":" + home.file("null.conf")).c_str(), 1);
    const int port = free_loopback_port();
    write_capture_config(home, port, "kx_null");
    ::unsetenv("KESTROLUX_DEMO");
    RunningProgram program(KESTROLUX_BINARY, {"kestrolux"},
                           program_environment(home.path(), "offscreen"));
    ASSERT_TRUE(program.read_until("Geräteverlust gemeldet: Device delivers faster than real time",
                                   Clock::now() + 20s))
        << "the null device was not lost within 20 s:\n"
        << program.standard_error();
    program.hold_now_and_then(Clock::now() + kRunFor);
    ProbeAnswer status = fetch_status(port, Clock::now() + 10s);
    ASSERT_EQ(status.status, 200) << program.standard_error();
    const std::string& log = program.standard_error();
    EXPECT_EQ(log.find("[audio] Aufnahme läuft"), std::string::npos) << log;
    EXPECT_EQ(log.find("wieder verbunden"), std::string::npos) << log;
    // Nothing reached the loudness path: no level yet.
    EXPECT_LE(number_after(status.body, "momentary").value_or(0), -119) << status.body;
    program.kill();
}

}  // namespace
