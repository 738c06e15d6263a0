/*
 * Tests run_capture_supervisor against a fake capture host, checking its log lines, ready
 * messages, opened streams, audio_ok and sleep periods. The supervisor opens streams for the
 * configured inputs and calls the given sleep function between its rounds. The test's sleep
 * function records the requested period and the current audio_ok, then runs the next scripted
 * step, so each step changes the host or feeds a stream between two supervisor rounds. Once the
 * script is used up the sleep function returns false and the supervisor stops, so there is always
 * one more recorded sleep than there are steps.
 */
#include "capture/capture_supervisor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "fake_capture_host.h"
#include "log_lines.h"

namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// Two channels at the given rate. The last field is the device's channel maximum, left unknown
// here; the range is what the configured buffer size is fitted into.
DeviceConfig device_config(uint32_t rate, SampleFormat format = SampleFormat::I16,
                           std::optional<BufferRange> range = BufferRange{64, 4096}) {
    return DeviceConfig{2, rate, format, range, std::nullopt};
}

// Runs the supervisor on the test thread against the fake layer. Each sleep
// runs the next step of the script; when the script is done the supervisor
// is told to stop.
struct SupervisorRun {
    FakeCaptureHost host;
    Config config;
    std::pair<Sender<SampleBlock>, Receiver<SampleBlock>> fft = make_channel<SampleBlock>();
    std::pair<Sender<SampleBlock>, Receiver<SampleBlock>> loudness = make_channel<SampleBlock>();
    // Receives the rates the supervisor reports for its first start; unlike the block channels,
    // this one is made with an argument of 1.
    std::pair<Sender<ReadyRates>, Receiver<ReadyRates>> ready = make_channel<ReadyRates>(1);
    // The supervisor publishes audio_ok through this state, and the sleep function samples it.
    SharedStatePtr shared = std::make_shared<SharedState>("kestrolux.json", Config{}, Lines{});
    std::vector<std::function<void()>> script;
    // Each entry is audio_ok as it stood when a sleep began, before that sleep's step ran.
    std::vector<bool> audio_ok_at_sleep;
    std::vector<std::chrono::nanoseconds> periods;

    // The health pointer and wake arguments are ignored; only the period is kept.
    void run() {
        size_t step = 0;
        run_capture_supervisor(
            host, config, fft.first, loudness.first, ready.first, shared,
            [&](std::chrono::nanoseconds period, const StreamHealth*, StreamHealth::Wake) {
                periods.push_back(period);
                audio_ok_at_sleep.push_back(shared->audio_ok);
                if (step >= script.size()) return false;
                script[step++]();
                return true;
            });
    }

    // The running streams deliver a buffer (of no frames), as a capture worker
    // does once audio comes.
    std::function<void()> audio() {
        // A zero-length buffer still counts as delivered audio, so this marks each live stream as
        // running without sending any samples.
        return [this] {
            for (const auto& stream : host.live_streams()) stream->on_data({});
        };
    }

    // Empties the ready channel and returns every message that was waiting in it.
    std::vector<ReadyRates> ready_messages() {
        std::vector<ReadyRates> all;
        while (auto rates = ready.second.try_recv()) all.push_back(*rates);
        return all;
    }
};

// A script step that changes nothing, letting one more supervisor round pass.
void nothing() {}

// Empty device names select the default device. Both inputs then share one stream, and the log
// line counts 2 routes. The buffer is Fixed(512) because 512 is the top of the device's range.
// After the run the stream has been dropped, and the first sleep lasts 1.5 s.
TEST(CaptureSupervisor, DefaultDeviceOnBothPathsIsOneStreamWithTwoRoutes) {
    LogSince log;
    SupervisorRun run;
    run.host.default_device->config =
        DeviceConfig{2, 44100, SampleFormat::I16, BufferRange{64, 512}, std::nullopt};
    run.host.add({kDefaultDeviceName});
    run.config.fft_input = {"", 0};
    run.config.loudness_input = {"", 1};
    run.script = {[&] {
        auto live = run.host.live_streams();
        ASSERT_EQ(live.size(), 1u);
        EXPECT_TRUE(live[0]->playing);
        std::vector<int16_t> buffer{16384, -16384, 0, 32767};
        live[0]->on_data(std::as_bytes(std::span<const int16_t>(buffer)));
    }};
    run.run();

    EXPECT_EQ(log.audio_lines(),
              (Lines{"[audio] Gerät 'Default Audio Device': 44100 Hz, 2 Kanäle, Format I16, "
                     "Puffer Fixed(512), 2 Route(n)",
                     "[audio] Aufnahme läuft (44100 Hz FFT, 44100 Hz Loudness)."}));
    auto ready = run.ready_messages();
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].fft_rate, 44100u);
    EXPECT_EQ(ready[0].loudness_rate, 44100u);
    EXPECT_EQ(*run.fft.second.try_recv(), (SampleBlock{0.5f, 0.0f}));
    EXPECT_EQ(*run.loudness.second.try_recv(), (SampleBlock{-0.5f, 32767.0f / 32768.0f}));
    EXPECT_EQ(run.host.streams[0]->config.fixed_buffer, 512u);
    EXPECT_TRUE(run.host.streams[0]->dropped);
    EXPECT_EQ(run.periods.front(), std::chrono::milliseconds(1500));
}

// Sleeps 1–3 see audio_ok false while nothing is listed and then while A is opened but silent.
// Sleep 4 is true after audio. After the loss it stays false through the removal, the "busy"
// config failure, which adds no line while reconnecting, and the reopen at 44100. Audio makes it
// true again. The rate change is only warned about: ready was sent once, at the first start.
TEST(CaptureSupervisor, WaitsLosesAndReconnectsWithARateWarning) {
    LogSince log;
    SupervisorRun run;
    run.config.fft_input = {"A", 0};
    run.config.loudness_input = {"A", 1};
    run.script = {
        nothing,                       // waiting, nothing listed
        [&] { run.host.add({"A"}); },  // turns up
        run.audio(),                   // its audio comes: first start
        [&] {                          // the stream reports a loss
            run.host.live_streams()[0]->on_error(
                {StreamErrorKind::device_not_available, "Device disconnected"});
        },
        [&] { run.host.remove("A"); },  // absent: waits quietly
        [&] {
            run.host.add({"A", true, Error{"busy"}});
        },  // back but not usable yet
        [&] {
            run.host.remove("A");
            run.host.add({"A", true, device_config(44100)});
        },
        run.audio(),  // its audio comes again
        nothing,      // running again
    };
    run.run();

    EXPECT_EQ(log.audio_lines(),
              (Lines{"[audio] Warte auf Eingabegerät …",
                     "[audio] Gerät 'A': 48000 Hz, 2 Kanäle, Format I16, Puffer Fixed(1024), 2 "
                     "Route(n)",
                     "[audio] Aufnahme läuft (48000 Hz FFT, 48000 Hz Loudness).",
                     "[audio] Geräteverlust gemeldet: Device disconnected",
                     "[audio] Gerät getrennt – warte auf Reconnect …",
                     "[audio] Gerät 'A': 44100 Hz, 2 Kanäle, Format I16, Puffer Fixed(1024), 2 "
                     "Route(n)",
                     "[audio] Gerät wieder verbunden – Aufnahme läuft weiter.",
                     "[audio] Achtung: Rate beim Reconnect geändert ((48000, 48000) -> (44100, "
                     "44100)); Neustart empfohlen für korrekte Loudness/Frequenzachse."}));
    EXPECT_EQ(run.audio_ok_at_sleep, (std::vector<bool>{false, false, false, true, false, false,
                                                        false, false, true, true}));
    EXPECT_EQ(run.ready_messages().size(), 1u);
    EXPECT_EQ(run.host.streams.size(), 2u);
}

// Each case removes a running device in a different way: it drops out of the listing, the listing
// fails, or only another device is listed. In each, the third line is the reconnect wait, audio_ok
// goes false and the stream is closed.
TEST(CaptureSupervisor, DeviceMissingFromTheListingIsALoss) {
    struct Case {
        const char* what;
        std::function<void(FakeCaptureHost&)> change;
    };
    const Case cases[] = {
        {"unlisted", [](FakeCaptureHost& host) { host.remove("A"); }},
        {"listing fails", [](FakeCaptureHost& host) { host.listing_fails = true; }},
        {"only another device",
         [](FakeCaptureHost& host) {
             host.remove("A");
             host.add({"B"});
         }},
    };
    for (const Case& c : cases) {
        LogSince log;
        SupervisorRun run;
        run.config.fft_input = {"A", 0};
        run.config.loudness_input = {"A", 1};
        run.host.add({"A"});
        run.script = {run.audio(), nothing, [&] { c.change(run.host); }};
        run.run();
        auto lines = log.audio_lines();
        ASSERT_EQ(lines.size(), 3u) << c.what;
        EXPECT_EQ(lines[2], "[audio] Gerät getrennt – warte auf Reconnect …") << c.what;
        EXPECT_FALSE(run.shared->audio_ok) << c.what;
        EXPECT_TRUE(run.host.live_streams().empty()) << c.what;
    }
}

// With default inputs the stream opens on the default device, but the listing shows only "hw:0".
// Because the default device's name is missing from the listing, the stream counts as lost.
TEST(CaptureSupervisor, DefaultDeviceNotListedUnderItsNameCountsAsLost) {
    LogSince log;
    SupervisorRun run;
    run.host.add({"hw:0"});
    run.script = {run.audio(), nothing};
    run.run();
    EXPECT_TRUE(log.has("[audio] Gerät getrennt – warte auf Reconnect …"));
}

// At first only B, the loudness input, exists, and the FFT rate is reported as 48000 without a
// device. When A appears, every stream is rebuilt: A first, then B again, with no loss or
// reconnect lines. That makes three streams in all, and ready was still sent only once.
TEST(CaptureSupervisor, FurtherConfiguredDeviceRebuildsWithoutReconnectLines) {
    LogSince log;
    SupervisorRun run;
    run.config.fft_input = {"A", 0};
    run.config.loudness_input = {"B", 1};
    run.host.add({"B", true, device_config(44100)});
    run.script = {
        run.audio(),
        [&] { run.host.add({"A"}); },  // noticed at this check
        nothing,                       // teardown pause
        nothing,
    };
    run.run();

    EXPECT_EQ(log.audio_lines(),
              (Lines{"[audio] Gerät 'B': 44100 Hz, 2 Kanäle, Format I16, Puffer Fixed(1024), 1 "
                     "Route(n)",
                     "[audio] Aufnahme läuft (48000 Hz FFT, 44100 Hz Loudness).",
                     "[audio] Weiteres konfiguriertes Gerät verfügbar – baue Streams neu auf.",
                     "[audio] Gerät 'A': 48000 Hz, 2 Kanäle, Format I16, Puffer Fixed(1024), 1 "
                     "Route(n)",
                     "[audio] Gerät 'B': 44100 Hz, 2 Kanäle, Format I16, Puffer Fixed(1024), 1 "
                     "Route(n)"}));
    auto ready = run.ready_messages();
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].fft_rate, 48000u);
    EXPECT_EQ(ready[0].loudness_rate, 44100u);
    ASSERT_EQ(run.host.streams.size(), 3u);
    EXPECT_EQ(run.host.streams[1]->device, "A");
    EXPECT_EQ(run.host.streams[2]->device, "B");
}

// Closing the ready receiver makes this first start late. Its rates are then compared with the
// provisional 48 kHz, and a warning is logged only when they differ.
TEST(CaptureSupervisor, LateFirstStartWarnsOnlyWhenTheRateIsNot48k) {
    struct Case {
        uint32_t rate;
        Lines expected;
    };
    const Case cases[] = {
        {44100,
         {"[audio] Gerät erst nach dem Start erkannt (44100, 44100); Rate weicht vom "
          "provisorischen 48 kHz ab – Neustart empfohlen für korrekte Loudness.",
          "[audio] Aufnahme läuft (44100 Hz FFT, 44100 Hz Loudness)."}},
        {48000, {"[audio] Aufnahme läuft (48000 Hz FFT, 48000 Hz Loudness)."}},
    };
    for (const Case& c : cases) {
        LogSince log;
        SupervisorRun run;
        run.config.fft_input = {"A", 0};
        run.config.loudness_input = {"A", 1};
        run.host.add({"A", true, device_config(c.rate)});
        run.ready.second.close();  // start-up gave up waiting
        run.script = {run.audio()};
        run.run();
        auto lines = log.audio_lines();
        ASSERT_FALSE(lines.empty());
        lines.erase(lines.begin());  // the device line
        EXPECT_EQ(lines, c.expected) << c.rate;
    }
}

// The configured 1024 is clamped into the device's range: 512 for 64..512 and 2048 for 2048..8192.
// With no range, the device default is used. The empty script stops the supervisor at its first
// sleep.
TEST(CaptureSupervisor, BufferSizeFollowsTheDeviceRange) {
    struct Case {
        std::optional<BufferRange> range;
        std::string buffer;
    };
    const Case cases[] = {
        {BufferRange{64, 512}, "Fixed(512)"},
        {BufferRange{2048, 8192}, "Fixed(2048)"},
        {std::nullopt, "Default"},
    };
    for (const Case& c : cases) {
        LogSince log;
        SupervisorRun run;
        run.config.fft_input = {"A", 0};
        run.config.loudness_input = {"A", 1};
        run.config.audio_buffer = 1024;
        run.host.add({"A", true, device_config(48000, SampleFormat::F32, c.range)});
        run.run();
        EXPECT_EQ(log.audio_lines().at(0),
                  "[audio] Gerät 'A': 48000 Hz, 2 Kanäle, Format F32, Puffer " + c.buffer +
                      ", 2 Route(n)");
    }
}

// The stream opens max(offered, highest route channel + 1) channels, capped by the device maximum
// when one is known. For {2, 8, 0, 16}, 17 are needed, so the cap gives 8. Channel k carries the
// value k, so the loudness block shows which channel was taken: here min(16, 7) = 7.
TEST(CaptureSupervisor, OpensEnoughChannelsForTheHighestRouteWithinTheDevice) {
    struct Case {
        uint16_t offered;  // the device's own choice
        std::optional<uint16_t> max_channels;
        uint64_t fft_channel;
        uint64_t loudness_channel;
        uint16_t opened;
    };
    const Case cases[] = {
        {2, 10000, 0, 3, 4},  // flexible, as plughw: channel 3 needs four
        {2, 10000, 16, 1, 17},
        {2, 10000, 0, 1, 2},  // never fewer than the device's own choice
        {4, 4, 0, 1, 4},
        {2, 8, 0, 16, 8},  // beyond the real maximum the last channel is taken
        {2, 2, 0, 3, 2},
        {1, 1, 0, 1, 1},
        {2, std::nullopt, 0, 5, 2},  // a device that cannot say keeps its choice
    };
    for (const Case& c : cases) {
        LogSince log;
        SupervisorRun run;
        run.config.fft_input = {"A", c.fft_channel};
        run.config.loudness_input = {"A", c.loudness_channel};
        DeviceConfig offered{c.offered, 48000, SampleFormat::I16, BufferRange{64, 4096},
                             c.max_channels};
        run.host.add({"A", true, offered});
        // One frame whose channel k holds the value k.
        run.script = {[&] {
            std::vector<int16_t> frame(c.opened);
            for (uint16_t k = 0; k < c.opened; ++k) frame[k] = static_cast<int16_t>(k);
            run.host.live_streams().at(0)->on_data(std::as_bytes(std::span<const int16_t>(frame)));
        }};
        run.run();
        const std::string what = "route channel " + std::to_string(c.loudness_channel) + ", " +
                                 std::to_string(c.offered) + " offered";
        EXPECT_EQ(log.audio_lines().at(0),
                  "[audio] Gerät 'A': 48000 Hz, " + std::to_string(c.opened) +
                      " Kanäle, Format I16, Puffer Fixed(1024), 2 Route(n)")
            << what;
        EXPECT_EQ(run.host.streams.at(0)->config.channels, c.opened) << what;
        const uint64_t taken = std::min<uint64_t>(c.loudness_channel, c.opened - 1u);
        EXPECT_EQ(*run.loudness.second.try_recv(),
                  (SampleBlock{static_cast<float>(taken) / 32768.0f}))
            << what;
    }
}

// Failures are tried at three stages: querying the config, building the stream and playing it.
// Each is logged once, with the stage and device, before the wait line. Later attempts are silent,
// and their pauses double from 1.5 s up to 6 s.
TEST(CaptureSupervisor, DeviceThatCannotRunIsLeftOutAndTheSupervisorWaits) {
    struct Case {
        FakeDeviceSpec device;
        Lines expected;
    };
    const Case cases[] = {
        {{"A", true, Error{"No supported configuration"}},
         {"[audio] default_input_config('A'): No supported configuration"}},
        {{"A", true, device_config(48000, SampleFormat::I24)},
         {"[audio] Gerät 'A': 48000 Hz, 2 Kanäle, Format I24, Puffer Fixed(1024), 2 Route(n)",
          "[audio] build_input_stream('A'): Sample-Format I24 nicht unterstützt"}},
        {{"A", true, device_config(48000), std::string("nope")},
         {"[audio] Gerät 'A': 48000 Hz, 2 Kanäle, Format I16, Puffer Fixed(1024), 2 Route(n)",
          "[audio] play('A'): nope"}},
    };
    for (const Case& c : cases) {
        LogSince log;
        SupervisorRun run;
        run.config.fft_input = {"A", 0};
        run.config.loudness_input = {"A", 1};
        run.host.add(c.device);
        run.script = {nothing, nothing, nothing, nothing};  // further attempts, all quiet
        run.run();
        Lines expected = c.expected;
        expected.push_back("[audio] Warte auf Eingabegerät …");
        EXPECT_EQ(log.audio_lines(), expected) << c.expected.back();
        // Attempts on a device that opens but does not run come ever further apart.
        EXPECT_EQ(run.periods, (std::vector<std::chrono::nanoseconds>{1500ms, 3s, 6s, 6s, 6s}))
            << c.expected.back();
        EXPECT_TRUE(run.ready_messages().empty());
        EXPECT_TRUE(run.host.live_streams().empty());
        EXPECT_FALSE(run.shared->audio_ok);
    }
}

// A source that has ended: every new stream on it hangs up before any audio.
std::function<void()> hang_up(SupervisorRun& run) {
    return [&run] {
        run.host.live_streams().at(0)->on_error(
            {StreamErrorKind::device_not_available, "Device disconnected"});
    };
}

// A loss after the first audio logs the loss and then the reconnect wait. The streams that follow
// each end before any audio, and only the first of them logs its device line. The reconnect line
// waits for real audio.
TEST(CaptureSupervisor, StreamThatEndsBeforeItsAudioIsNoReconnectAndIsRetriedQuietly) {
    LogSince log;
    SupervisorRun run;
    run.config.fft_input = {"A", 0};
    run.config.loudness_input = {"A", 1};
    run.host.add({"A"});
    run.script = {
        run.audio(),   // first start
        hang_up(run),  // the source ends
        nothing,       // teardown pause
        hang_up(run), nothing, hang_up(run), nothing, hang_up(run), nothing, hang_up(run), nothing,
        run.audio(),  // it delivers again
        nothing,
    };
    run.run();

    const std::string device_line =
        "[audio] Gerät 'A': 48000 Hz, 2 Kanäle, Format I16, Puffer Fixed(1024), 2 Route(n)";
    EXPECT_EQ(log.audio_lines(),
              (Lines{device_line, "[audio] Aufnahme läuft (48000 Hz FFT, 48000 Hz Loudness).",
                     "[audio] Geräteverlust gemeldet: Device disconnected",
                     "[audio] Gerät getrennt – warte auf Reconnect …", device_line,
                     "[audio] Gerät wieder verbunden – Aufnahme läuft weiter."}));
    EXPECT_EQ(run.audio_ok_at_sleep,
              (std::vector<bool>{true, true, false, false, false, false, false, false, false, false,
                                 false, false, true, true}));
    // Start, watch and teardown, then a pause after each attempt, growing to 6 s.
    EXPECT_EQ(run.periods, (std::vector<std::chrono::nanoseconds>{
                               1500ms, 1500ms, 1500ms, 1500ms, 1500ms, 1500ms, 3s, 1500ms, 6s,
                               1500ms, 6s, 1500ms, 1500ms, 1500ms}));
    // Six streams: the first, four that hung up before audio, and the one that delivers.
    EXPECT_EQ(run.host.streams.size(), 6u);
}

// audio_ok is already true at the first two sleeps, while the stream is open but silent, yet no
// ready message has been sent. Because no audio had come before the loss, the wait line replaces
// the reconnect line. Ready is sent only when the audio comes, carrying 44100.
TEST(CaptureSupervisor, FirstStartCountsOnlyOnceAudioArrives) {
    LogSince log;
    SupervisorRun run;
    run.config.fft_input = {"A", 0};
    run.config.loudness_input = {"A", 1};
    run.host.add({"A", true, device_config(44100)});
    run.script = {
        [&] { EXPECT_TRUE(run.ready_messages().empty()); },  // opened, no audio yet
        hang_up(run),                                        // and it ends
        nothing,
        hang_up(run),
        nothing,
        run.audio(),
        nothing,
    };
    run.run();

    const std::string device_line =
        "[audio] Gerät 'A': 44100 Hz, 2 Kanäle, Format I16, Puffer Fixed(1024), 2 Route(n)";
    EXPECT_EQ(log.audio_lines(),
              (Lines{device_line, "[audio] Geräteverlust gemeldet: Device disconnected",
                     "[audio] Warte auf Eingabegerät …", device_line,
                     "[audio] Aufnahme läuft (44100 Hz FFT, 44100 Hz Loudness)."}));
    EXPECT_EQ(run.audio_ok_at_sleep,
              (std::vector<bool>{true, true, false, false, false, false, true, true}));
    auto ready = run.ready_messages();
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].loudness_rate, 44100u);
}

}  // namespace
