// Runs the real program against the test rig's fake sound cards under the
// conditions that matter for capture on a board, and prints what it does:
// log lines per minute after a source ends, seconds until a stalled card is
// reported, the levels measured from a few kinds of cards and the program's
// CPU time and memory with an absurd channel route.
//
// Usage: capture_figures [path of the kestrolux binary]
// Takes about three minutes; nothing here is a test.
//
//        capture_figures held SECONDS PERIOD [binary]
// runs the program on a card with periods of PERIOD frames (four to a buffer)
// and holds it (SIGSTOP) for 20 to 200 ms a few times a second, as a board
// under full load does, and counts the losses and overruns it logs;
//        capture_figures null SECONDS [binary]
// does the same on a null device, which must never count as running;
//        capture_figures held-pieces SECONDS PERIOD [binary]
// holds it for 20 to 50 ms on a card that hands over its audio in 1 ms pieces;
//        capture_figures pauses PERIOD PIECE [binary]
// pauses the feed of a card that hands over PIECE frames at a time (0: whole
// periods) ten times each for 60, 100 and 300 ms and counts the losses;
//        capture_figures cpu SECONDS PERIOD [binary]
// gives the program's CPU on a card in 1 ms pieces and on one in whole periods.

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "alsa_rig.h"
#include "http_probe.h"
#include "program_run.h"
#include "temp_dir.h"

namespace {

using namespace std::chrono_literals;
using Clock = RunningProgram::Clock;

// These lines are matched as whole strings. The first is awaited after every start, the second
// after the card's feed is paused and the third after it resumes, so any change to the program's
// wording stops the matching.
const std::string kRunningLine = "[audio] Aufnahme läuft";
const std::string kLostLine = "[audio] Gerät getrennt – warte auf Reconnect …";
const std::string kBackLine = "[audio] Gerät wieder verbunden – Aufnahme läuft weiter.";

// The amplitude comes from the peak in dBFS: -20 gives 10^(-1) = 0.1 and -100 gives 1e-5. The
// channel argument is ignored, so every channel carries the same 1 kHz sine at 48 kHz.
std::function<float(uint64_t, uint16_t)> tone(double peak_db) {
    const double amplitude = std::pow(10.0, peak_db / 20.0);
    return [amplitude](uint64_t frame, uint16_t) {
        return static_cast<float>(amplitude * std::sin(2.0 * M_PI * 1000.0 * frame / 48000.0));
    };
}

// One program instance with its own temporary home and loopback port. `program` stays empty until
// start(), and a later start() replaces it.
struct Run {
    explicit Run(std::string binary_path) : binary(std::move(binary_path)) {}

    std::string binary;
    TempDir home;
    // Chosen once per Run, then written into the config and used by level() to reach the status
    // page.
    int port = free_loopback_port();
    std::optional<RunningProgram> program;

    // `device` empty: the default device.
    void start(const AlsaRig& rig, const std::string& rig_device, const std::string& device,
               uint64_t fft_channel, uint64_t loudness_channel, int audio_buffer = 1024) {
        // The config is built by plain concatenation with no escaping. Both inputs name the same
        // device and differ only in channel, and an empty `device` leaves the device field empty.
        write_file_text(home.file("kestrolux.json"),
                        "{\"ha_url\": \"\", \"web_port\": " + std::to_string(port) +
                            ", \"audio_buffer\": " + std::to_string(audio_buffer) +
                            ", \"fft_input\": {\"device\": \"" + device + "\", \"channel\": " +
                            std::to_string(fft_channel) + "}, \"loudness_input\": {\"device\": \"" +
                            device + "\", \"channel\": " + std::to_string(loudness_channel) + "}}");
        ::unsetenv("KESTROLUX_DEMO");
        // `rig_device` picks which rig card's input descriptor the program inherits. It need not
        // match the configured name, as in wide_route, where the card is "default" and the config
        // leaves the device empty.
        program.emplace(binary, std::vector<std::string>{"kestrolux"},
                        program_environment(home.path(), "offscreen"),
                        std::vector<int>{rig.input_fd(rig_device)});
    }

    // Holds the standard error gathered so far, which grows with each read_until. Offsets into it
    // therefore stay valid between calls.
    std::string log() { return program->standard_error(); }

    // Starts on the rig's card "kx_rig" and waits until the program says it
    // captures: the offset past that line, or nothing, said under `what`.
    std::optional<size_t> start_running(const AlsaRig& rig, int audio_buffer,
                                        const std::string& what) {
        // The card kx_rig is used for both inputs: FFT on channel 0 and loudness on channel 1.
        // `audio_buffer` is the period passed on the command line.
        start(rig, "kx_rig", "kx_rig", 0, 1, audio_buffer);
        // The returned offset lets callers cut away start-up lines, so that only what happens
        // after capture begins is counted.
        std::optional<size_t> running = program->read_until(kRunningLine, Clock::now() + 20s);
        if (!running) std::cout << what << ": no start\n" << log();
        return running;
    }

    // Takes the first `"key":` anywhere in the body and parses the number after it; strtod stops
    // at the first non-numeric character, so `"momentary":-23.5,` gives -23.5. A missing field or
    // a failed request gives nothing.
    std::optional<double> level(const std::string& key) {
        try {
            ProbeAnswer answer = send_raw(port, request_text("GET", "/api/status"), 2);
            const std::string field = "\"" + key + "\":";
            size_t at = answer.body.find(field);
            if (at == std::string::npos) return std::nullopt;
            return std::strtod(answer.body.c_str() + at + field.size(), nullptr);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
};

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Counts newlines at or after `from`, so a trailing line without a newline is not counted:
// "a\nb\nc" from 0 gives 2.
size_t count_lines(const std::string& text, size_t from) {
    size_t count = 0;
    for (size_t at = text.find('\n', from); at != std::string::npos; at = text.find('\n', at + 1)) {
        ++count;
    }
    return count;
}

// Process CPU seconds (user + system) and resident KiB from /proc.
double cpu_seconds(pid_t pid) {
    // The process name in /proc/PID/stat sits in parentheses and may hold spaces. Parsing
    // therefore starts two characters past the last ')', at field 3.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string skip;
    // After skipping fields 3 to 13, the next two are utime and stime, both in clock ticks, which
    // are divided by the tick rate below.
    for (int i = 0; i < 11; ++i) fields >> skip;  // fields 3..13
    double user = 0;
    double system = 0;
    fields >> user >> system;
    return (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// VmRSS is given in kB; strtol skips the spaces after the colon. The result is -1 when the line is
// absent, for instance when the process has already gone.
long resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

RigDevice card(std::string name, uint16_t channels, std::string format, double peak_db,
               bool behind_plug) {
    RigDevice device;
    device.name = std::move(name);
    device.channels = channels;
    device.format = std::move(format);
    device.behind_plug = behind_plug;
    device.signal = tone(peak_db);
    return device;
}

// Measures how chatty the program is once its source stops delivering: the log size is taken after
// a settled running phase, and every line written in the following minute is counted.
void ended_source(const std::string& binary) {
    AlsaRig rig({card("kx_rig", 2, "FLOAT_LE", -20, false)});
    Run run(binary);
    run.start(rig, "kx_rig", "kx_rig", 0, 1);
    if (!run.program->read_until(kRunningLine, Clock::now() + 20s)) {
        std::cout << "ended source: no start\n" << run.log();
        return;
    }
    std::this_thread::sleep_for(2s);
    // The result is ignored. The short wait pulls in output already written, so that `before`
    // includes it and earlier lines are not counted as coming after the end.
    run.program->read_until("\x01", Clock::now() + 10ms);
    const size_t before = run.log().size();
    rig.end_data("kx_rig");
    run.program->read_until("\x01", Clock::now() + 60s);
    const std::string log = run.log();
    std::cout << "ended source: " << count_lines(log, before)
              << " log lines in the minute after the end\n";
    std::cout << log.substr(before, 1200) << "\n";
}

// Reports how long the program takes to report a paused feed, then how long it takes to report
// reconnection once the feed goes on.
void stalled_card(const std::string& binary) {
    AlsaRig rig({card("kx_rig", 2, "FLOAT_LE", -20, false)});
    Run run(binary);
    run.start(rig, "kx_rig", "kx_rig", 0, 1);
    std::optional<size_t> running = run.program->read_until(kRunningLine, Clock::now() + 20s);
    if (!running) {
        std::cout << "stalled card: no start\n" << run.log();
        return;
    }
    std::this_thread::sleep_for(3s);
    const auto paused = Clock::now();
    rig.pause_data("kx_rig");
    // The search starts past the running line. The loss offset then starts the reconnect search,
    // so a reconnect line from before the loss cannot match.
    std::optional<size_t> lost = run.program->read_until(kLostLine, paused + 30s, *running);
    // Measured whether or not the loss was seen, but printed only when it was.
    const double to_loss = seconds_since(paused);
    std::cout << "stalled card: "
              << (lost ? "loss reported after " + std::to_string(to_loss) + " s"
                       : "no loss reported in 30 s")
              << "\n";
    const auto resumed = Clock::now();
    rig.resume_data("kx_rig");
    if (lost) {
        std::optional<size_t> back = run.program->read_until(kBackLine, resumed + 20s, *lost);
        std::cout << "  after it goes on: "
                  << (back ? "reconnect after " + std::to_string(seconds_since(resumed)) + " s"
                           : "no reconnect in 20 s")
                  << "\n";
    }
}

// The device is moved into the rig, so its name is copied first for start(). The 8 s wait gives
// the level figures time to settle before the two status reads.
void levels(const std::string& binary, const std::string& what, RigDevice device,
            const std::string& configured, uint64_t fft_channel, uint64_t loudness_channel) {
    const std::string name = device.name;
    AlsaRig rig({std::move(device)});
    Run run(binary);
    run.start(rig, name, configured, fft_channel, loudness_channel);
    run.program->read_until("\x01", Clock::now() + 8s);
    std::optional<double> momentary = run.level("momentary");
    std::optional<double> peak = run.level("true_peak_db");
    auto text = [](std::optional<double> v) { return v ? std::to_string(*v) : std::string("?"); };
    std::cout << what << ": momentary " << text(momentary) << " LUFS, true peak " << text(peak)
              << " dBTP\n";
    const std::string log = run.log();
    for (size_t at = log.find("[audio]"); at != std::string::npos;
         at = log.find("[audio]", at + 1)) {
        // On a last line without a newline, find gives npos, and substr clamps the too-long count
        // to the end of the log.
        std::cout << "  " << log.substr(at, log.find('\n', at) - at) << "\n";
    }
}

// A route beyond the card's two channels, such as 9999, shows what such a setting costs. The card
// is named "default" and the configured device is left empty, so the default device is used.
void wide_route(const std::string& binary, uint64_t loudness_channel) {
    AlsaRig rig({card("default", 2, "FLOAT_LE", -20, true)});
    Run run(binary);
    run.start(rig, "default", "", 0, loudness_channel);
    run.program->read_until("\x01", Clock::now() + 5s);
    const pid_t pid = run.program->pid();
    const double cpu_before = cpu_seconds(pid);
    const auto start = Clock::now();
    run.program->read_until("\x01", Clock::now() + 10s);
    // CPU seconds per wall second over 10 s after a 5 s settling time: 1.0 is one full core.
    const double cpu = (cpu_seconds(pid) - cpu_before) / seconds_since(start);
    std::cout << "route " << loudness_channel << " on a 2-channel default device: CPU " << cpu * 100
              << " % of a core, resident " << resident_kib(pid) / 1024 << " MiB\n";
    const std::string log = run.log();
    // Only the first line with this prefix is shown.
    size_t at = log.find("[audio] Gerät '");
    if (at != std::string::npos)
        std::cout << "  " << log.substr(at, log.find('\n', at) - at) << "\n";
}

// The search resumes one character past each hit, so overlapping occurrences are counted.
size_t count_of(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// 48 frames at the 48 kHz rate is 1 ms of audio.
constexpr uint32_t kMillisecondPiece = 48;

// `piece_frames` 0 means the card hands over whole periods, as the printed text shows.
RigDevice card_in_pieces(uint32_t piece_frames) {
    RigDevice device = card("kx_rig", 2, "FLOAT_LE", -20, false);
    device.piece_frames = piece_frames;
    return device;
}

// The program is held repeatedly until `length` has passed. Losses per hour use the time that
// actually elapsed, and the log is cut at the running line so that start-up is not counted.
void held_program(const std::string& binary, std::chrono::seconds length, int period,
                  uint32_t piece_frames, std::chrono::milliseconds longest_hold) {
    AlsaRig rig({card_in_pieces(piece_frames)});
    Run run(binary);
    std::optional<size_t> running = run.start_running(rig, period, "held program");
    if (!running) return;
    const auto start = Clock::now();
    const int holds = run.program->hold_now_and_then(start + length, 20ms, longest_hold);
    const double hours = seconds_since(start) / 3600;
    run.program->read_until("\x01", Clock::now() + 2s);
    const std::string log = run.log().substr(*running);
    const size_t losses = count_of(log, "[audio] Geräteverlust gemeldet");
    std::cout << "held program (20-" << longest_hold.count() << " ms), period " << period
              << ", pieces of " << (piece_frames > 0 ? std::to_string(piece_frames) : "a period")
              << ": " << holds << " holds in " << hours * 60 << " min, " << losses << " losses ("
              << losses / hours << " an hour), " << count_of(log, "Stream-Fehler")
              << " overrun lines (one per 2 s at most)\n";
    for (size_t at = log.find("[audio] Geräteverlust"); at != std::string::npos;
         at = log.find("[audio] Geräteverlust", at + 1)) {
        std::cout << "  " << log.substr(at, log.find('\n', at) - at) << "\n";
    }
}

// Each pause length is tried ten times in a row on one running program, so one program sees all
// thirty pauses.
void feed_pauses(const std::string& binary, int period, uint32_t piece_frames) {
    AlsaRig rig({card_in_pieces(piece_frames)});
    Run run(binary);
    std::optional<size_t> running = run.start_running(rig, period, "feed pauses");
    if (!running) return;
    std::cout << "feed pauses, period " << period << ", pieces of "
              << (piece_frames > 0 ? std::to_string(piece_frames) : "a period") << ":";
    for (auto pause : {60ms, 100ms, 300ms}) {
        int losses = 0;
        for (int i = 0; i < 10; ++i) {
            // Losses are counted once the program runs again, so one loss is not counted twice.
            const size_t before = run.log().size();
            rig.pause_data("kx_rig");
            std::this_thread::sleep_for(pause);
            rig.resume_data("kx_rig");
            run.program->read_until("\x01", Clock::now() + 1500ms);
            // Searching from `before` counts at most one loss per pause. Waiting for the reconnect
            // line lets the next pause begin with capture running again.
            if (run.log().find("[audio] Geräteverlust gemeldet", before) != std::string::npos) {
                ++losses;
                run.program->read_until(kBackLine, Clock::now() + 20s, before);
            }
        }
        std::cout << " " << pause.count() << " ms: " << losses << " of 10 lost;";
    }
    std::cout << "\n";
}

// Returns -1 when the program never starts. Otherwise it gives CPU seconds per wall second over
// `length`, measured after a 2 s settling time.
double program_cpu_share(const std::string& binary, std::chrono::seconds length, int period,
                         uint32_t piece_frames) {
    AlsaRig rig({card_in_pieces(piece_frames)});
    Run run(binary);
    if (!run.start_running(rig, period, "CPU by delivery")) return -1;
    run.program->read_until("\x01", Clock::now() + 2s);
    const pid_t pid = run.program->pid();
    const double cpu_before = cpu_seconds(pid);
    const auto start = Clock::now();
    run.program->read_until("\x01", start + length);
    return (cpu_seconds(pid) - cpu_before) / seconds_since(start);
}

void cpu_by_delivery(const std::string& binary, std::chrono::seconds length, int period) {
    // The same run is made twice, first with whole periods and then with 1 ms pieces, so the ratio
    // shows what small deliveries cost.
    const double whole = program_cpu_share(binary, length, period, 0);
    const double pieces = program_cpu_share(binary, length, period, kMillisecondPiece);
    std::cout << "program CPU, period " << period << ": " << whole * 100
              << " % of a core with whole periods, " << pieces * 100
              << " % with 1 ms pieces (ratio " << pieces / whole << ")\n";
}

void held_null_device(const std::string& binary, std::chrono::seconds length) {
    AlsaRig rig({card("kx_rig", 2, "FLOAT_LE", -20, false)});
    TempDir extra;
    // A null capture device named kx_null, appended after the rig's own ALSA configuration.
    write_file_text(extra.file("null.conf"),
                    "pcm.kx_null { type null hint { show on description \"test\" } }\n");
    ::setenv("ALSA_CONFIG_PATH", (rig.config_path() + ":" + extra.file("null.conf")).c_str(), 1);
    Run run(binary);
    // The program is configured for kx_null but still inherits kx_rig's descriptor. The counts
    // below show whether it ever reports running or reconnecting on the null device.
    run.start(rig, "kx_rig", "kx_null", 0, 1);
    const auto start = Clock::now();
    const int holds = run.program->hold_now_and_then(start + length);
    run.program->read_until("\x01", Clock::now() + 2s);
    const std::string log = run.log();
    std::cout << "held program on a null device: " << holds << " holds in "
              << seconds_since(start) / 60 << " min, \"Aufnahme läuft\" "
              << count_of(log, "Aufnahme läuft") << " times, \"wieder verbunden\" "
              << count_of(log, "wieder verbunden") << " times, "
              << count_of(log, "Device delivers faster than real time") << " losses logged\n";
}

}  // namespace

// Each mode word needs its numbers. With fewer arguments, the mode word falls through to the
// default run and is taken as the binary path.
int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if ((mode == "held" || mode == "held-pieces") && argc > 3) {
        const bool pieces = mode == "held-pieces";
        // atoi gives 0 for text that is not a number. held allows holds up to 200 ms on whole
        // periods; held-pieces allows up to 50 ms on 1 ms pieces.
        held_program(argc > 4 ? argv[4] : KESTROLUX_BINARY,
                     std::chrono::seconds(std::atoi(argv[2])), std::atoi(argv[3]),
                     pieces ? kMillisecondPiece : 0, pieces ? 50ms : 200ms);
        return 0;
    }
    if (mode == "pauses" && argc > 3) {
        feed_pauses(argc > 4 ? argv[4] : KESTROLUX_BINARY, std::atoi(argv[2]),
                    static_cast<uint32_t>(std::atoi(argv[3])));
        return 0;
    }
    if (mode == "cpu" && argc > 3) {
        cpu_by_delivery(argc > 4 ? argv[4] : KESTROLUX_BINARY,
                        std::chrono::seconds(std::atoi(argv[2])), std::atoi(argv[3]));
        return 0;
    }
    if (mode == "null" && argc > 2) {
        held_null_device(argc > 3 ? argv[3] : KESTROLUX_BINARY,
                         std::chrono::seconds(std::atoi(argv[2])));
        return 0;
    }
    // Without a mode, the default run measures levels on four cards, then a narrow and an absurd
    // route, then a stalled card and an ended source.
    const std::string binary = argc > 1 ? argv[1] : KESTROLUX_BINARY;
    levels(binary, "2 of 4 channels on default, -100 dBFS tone",
           card("default", 4, "FLOAT_LE", -100, true), "", 0, 1);
    levels(binary, "mono card on default, -100 dBFS tone",
           card("default", 1, "FLOAT_LE", -100, true), "", 0, 1);
    levels(binary, "S24_3LE card, -20 dBFS tone", card("kx_rig", 2, "S24_3LE", -20, false),
           "kx_rig", 0, 1);
    levels(binary, "S24_LE card, -20 dBFS tone", card("kx_rig", 2, "S24_LE", -20, false), "kx_rig",
           0, 1);
    wide_route(binary, 1);
    wide_route(binary, 9999);
    stalled_card(binary);
    ended_source(binary);
    return 0;
}
