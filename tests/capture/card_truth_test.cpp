// The capture code against cards that stall, end, have one or four channels,
// or offer only 24-bit samples: the rig's fake cards behave as such cards do.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <optional>
#include <thread>

#include "alsa_rig.h"
#include "capture/alsa_capture_host.h"
#include "capture/alsa_capture_stream.h"
#include "capture/capture_callbacks.h"
#include "capture/capture_supervisor.h"
#include "log_lines.h"
#include "supervisor_thread.h"
#include "temp_dir.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Lines = std::vector<std::string>;

const std::string kRunningLine = "[audio] Aufnahme läuft (48000 Hz FFT, 48000 Hz Loudness).";
const std::string kLostLine = "[audio] Gerät getrennt – warte auf Reconnect …";
const std::string kBackLine = "[audio] Gerät wieder verbunden – Aufnahme läuft weiter.";
const std::string kWaitLine = "[audio] Warte auf Eingabegerät …";

std::string device_line(const std::string& name, int channels, const std::string& format = "F32") {
    return "[audio] Gerät '" + name + "': 48000 Hz, " + std::to_string(channels) +
           " Kanäle, Format " + format + ", Puffer Fixed(1024), 2 Route(n)";
}

Config both_paths_on(const std::string& device, uint64_t fft_channel, uint64_t loudness_channel) {
    Config config;
    config.fft_input = {device, fft_channel};
    config.loudness_input = {device, loudness_channel};
    return config;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A 1 kHz tone, 6 dB louder on each further channel: -100 dBFS on channel 0.
// Far below what 16 bits resolve, so any trip through 16 bits shows.
constexpr double kQuietestPeak = 1e-5;
float quiet_tones(uint64_t frame, uint16_t channel) {
    const double amplitude = kQuietestPeak * std::ldexp(1.0, channel);
    return static_cast<float>(amplitude * std::sin(2.0 * M_PI * 1000.0 * frame / 48000.0));
}
double quiet_tone_rms_db(uint16_t channel) {
    return 20 * std::log10(kQuietestPeak * std::ldexp(1.0, channel) / std::sqrt(2.0));
}

RigDevice tone_card(std::string name, uint16_t channels, bool behind_plug) {
    RigDevice card;
    card.name = std::move(name);
    card.channels = channels;
    card.behind_plug = behind_plug;
    card.signal = quiet_tones;
    return card;
}

TEST(AlsaSupervisor, StalledCardIsLostWithinASecondAndBackOnceItGoesOn) {
    AlsaRig rig({tone_card("kx_rig", 2, false)});
    LogSince start_log;
    SupervisorThread supervisor(both_paths_on("kx_rig", 0, 1), 1.0);
    ASSERT_TRUE(start_log.wait_for(kRunningLine, 10000ms)) << "not running within 10 s";
    std::this_thread::sleep_for(500ms);

    LogSince log;
    const auto paused = Clock::now();
    rig.pause_data("kx_rig");
    ASSERT_TRUE(log.wait_for(kLostLine, 5000ms)) << "no loss within 5 s of the stall";
    const double to_loss = seconds_since(paused);
    EXPECT_FALSE(supervisor.shared()->audio_ok);
    // Quiet attempts meanwhile: nothing comes, nothing is logged.
    const uint64_t samples_at_loss = supervisor.loudness_level().samples;
    std::this_thread::sleep_for(paused + 3500ms - Clock::now());
    EXPECT_EQ(supervisor.loudness_level().samples, samples_at_loss);

    const auto resumed = Clock::now();
    rig.resume_data("kx_rig");
    ASSERT_TRUE(log.wait_for(kBackLine, 15000ms)) << "not back within 15 s of the resumption";
    const double to_back = seconds_since(resumed);
    EXPECT_TRUE(supervisor.shared()->audio_ok);
    EXPECT_EQ(log.audio_lines_besides_overruns(),
              (Lines{"[audio] Geräteverlust gemeldet: No audio from the device for 1000 ms",
                     kLostLine, device_line("kx_rig", 2), kBackLine}));
    std::cout << "stalled card lost after " << to_loss << " s, back " << to_back
              << " s after it went on\n";
    // The stall limit of a second, then the supervisor is told at once (with
    // room for a busy machine).
    EXPECT_GT(to_loss, 0.9);
    EXPECT_LT(to_loss, 3.0);
    EXPECT_TRUE(wait_until([&] { return supervisor.loudness_level().samples > samples_at_loss; },
                           "audio on the loudness path after the reconnect"));
}

// Sources that come to an end but stay configured: each is lost once, then
// tried again quietly a few seconds apart, and nothing of them reaches the paths.
TEST(AlsaSupervisor, SourceThatHasEndedIsReportedOnceAndFeedsNothing) {
    TempDir dir;
    int ended[2];
    ASSERT_EQ(::pipe2(ended, O_CLOEXEC), 0);
    ::close(ended[1]);
    const std::string hint = " hint { show on description \"test\" }\n";
    struct Case {
        std::string what;
        std::string device;
        std::string alsa_config;  // besides the rig's devices
        Lines expected;
    };
    const Case cases[] = {
        {"fake card whose writer goes while it runs",
         "kx_rig",
         "",
         {"[audio] Geräteverlust gemeldet: Device disconnected", kLostLine}},
        {"null PCM",
         "kx_null",
         "pcm.kx_null { type null" + hint + "}\n",
         {device_line("kx_null", 2),
          "[audio] Geräteverlust gemeldet: Device delivers faster than real time", kWaitLine}},
        {"file PCM whose input pipe has ended",
         "kx_ended_file",
         "pcm.kx_ended_file { type file slave.pcm { type null } file \"/dev/null\" infile " +
             std::to_string(ended[0]) + " format raw" + hint + "}\n",
         {device_line("kx_ended_file", 2),
          "[audio] Geräteverlust gemeldet: Device delivers faster than real time", kWaitLine}},
    };
    for (const Case& c : cases) {
        AlsaRig rig({tone_card("kx_rig", 2, false)});
        write_file_text(dir.file("extra.conf"), c.alsa_config);
        ::setenv("ALSA_CONFIG_PATH", (rig.config_path() + ":" + dir.file("extra.conf")).c_str(), 1);
        const bool ends_while_running = c.device == "kx_rig";
        std::optional<LogSince> log(std::in_place);
        // A tenth of the real pauses: the 6 s between attempts pass in 0.6 s.
        SupervisorThread supervisor(both_paths_on(c.device, 0, 1), 0.1);
        if (ends_while_running) {
            ASSERT_TRUE(log->wait_for(kRunningLine, 10000ms))
                << c.what << ": not running within 10 s";
            std::this_thread::sleep_for(300ms);
            log.emplace();
            rig.end_data("kx_rig");
            // The stream has sent its last block once it reported the loss.
            ASSERT_TRUE(
                log->wait_for("[audio] Geräteverlust gemeldet: Device disconnected",
                              std::chrono::duration_cast<std::chrono::milliseconds>(kWaitBound)))
                << c.what << ": no loss reported after the end";
        }
        const uint64_t fed = supervisor.loudness_level().samples;
        std::this_thread::sleep_for(5s);  // some ten attempts

        EXPECT_EQ(log->audio_lines_besides_overruns(), c.expected) << c.what;
        EXPECT_FALSE(supervisor.shared()->audio_ok) << c.what;
        EXPECT_EQ(supervisor.loudness_level().samples, fed) << c.what;
        EXPECT_EQ(supervisor.ready().try_recv().has_value(), ends_while_running) << c.what;
    }
    ::close(ended[0]);
}

TEST(AlsaSupervisor, ChannelsOpenedAreThoseOfTheCardBehindThePcm) {
    struct Case {
        const char* what;
        RigDevice card;
        uint64_t fft_channel;
        uint64_t loudness_channel;
        int opened;
        uint16_t fft_reads;
        uint16_t loudness_reads;
    };
    const Case cases[] = {
        // Exactly the card's samples: no channel mapping through 16 bits.
        {"mono card on a plug layer", tone_card("kx_rig", 1, true), 0, 1, 1, 0, 0},
        {"2 of 4 channels of the default device", tone_card("default", 4, true), 0, 1, 4, 0, 1},
        // A route beyond the card's channels takes its last channel.
        {"route 3 of a stereo card on a plug layer", tone_card("kx_rig", 2, true), 0, 3, 2, 0, 1},
        {"route 9999 of a stereo card on a plug layer", tone_card("kx_rig", 2, true), 0, 9999, 2, 0,
         1},
        {"route 3 of a 4-channel card", tone_card("kx_rig", 4, false), 0, 3, 4, 0, 3},
    };
    for (const Case& c : cases) {
        AlsaRig rig({c.card});
        const std::string configured = c.card.name == "default" ? "" : c.card.name;
        const std::string shown = c.card.name == "default" ? kDefaultDeviceName : c.card.name;
        LogSince log;
        SupervisorThread supervisor(both_paths_on(configured, c.fft_channel, c.loudness_channel),
                                    1.0);
        ASSERT_TRUE(log.wait_for(kRunningLine, 10000ms)) << c.what << ": not running within 10 s";
        EXPECT_EQ(log.audio_lines().at(0), device_line(shown, c.opened)) << c.what;
        ASSERT_TRUE(wait_until([&] { return supervisor.loudness_level().samples >= 24000; },
                               "half a second of audio on the loudness path"))
            << c.what;
        const PathLevel fft = supervisor.fft_level();
        const PathLevel loudness = supervisor.loudness_level();
        EXPECT_NEAR(fft.rms_db(), quiet_tone_rms_db(c.fft_reads), 0.05) << c.what;
        EXPECT_NEAR(loudness.rms_db(), quiet_tone_rms_db(c.loudness_reads), 0.05) << c.what;
        EXPECT_NEAR(loudness.peak, kQuietestPeak * std::ldexp(1.0, c.loudness_reads),
                    kQuietestPeak * 0.01)
            << c.what;
    }
}

// Every sample value a 24-bit card can give, in turn: channel 0 counts up in
// steps of one 24-bit unit, channel 1 is its negation.
constexpr uint32_t kSteps24 = 1u << 23;
float counting_24_bit(uint64_t frame, uint16_t channel) {
    const float v = std::ldexp(static_cast<float>(frame % kSteps24), -23);
    return channel == 0 ? v : -v;
}

TEST(AlsaCapture, TwentyFourBitCardsAreReadExactly) {
    for (const char* format : {"S24_3LE", "S24_LE", "S32_LE"}) {
        RigDevice card;
        card.format = format;
        card.signal = counting_24_bit;
        AlsaRig rig({card});
        CaptureDevicePtr device = find_input_device(alsa_capture_host(), "kx_rig");
        ASSERT_TRUE(device) << format;
        Result<DeviceConfig> offered = device->default_input_config();
        ASSERT_TRUE(offered) << format << ": " << offered.error().text;
        // Widened to 32 bits in the capture layer, taken by the I32 callback.
        EXPECT_EQ(offered.value().format, SampleFormat::I32) << format;
        auto [fft_tx, fft_rx] = make_channel<SampleBlock>();
        auto [loud_tx, loud_rx] = make_channel<SampleBlock>();
        auto stream =
            build_capture_stream(*device, StreamConfig{2, 48000, 1024u}, offered.value().format,
                                 {CaptureRoute{fft_tx, 0, false}, CaptureRoute{loud_tx, 1, true}},
                                 std::make_shared<StreamHealth>());
        ASSERT_TRUE(stream) << format << ": " << stream.error().text;
        ASSERT_TRUE(stream.value()->play());
        for (int block_number = 0; block_number < 10; ++block_number) {
            SampleBlock fft;
            SampleBlock loudness;
            ASSERT_EQ(fft_rx.recv_for(5000ms, fft), RecvStatus::received)
                << format << ": no block within 5 s";
            ASSERT_EQ(loud_rx.recv_for(5000ms, loudness), RecvStatus::received)
                << format << ": no block within 5 s";
            ASSERT_EQ(fft.size(), 1024u);
            ASSERT_EQ(loudness.size(), 1024u);
            const auto first = static_cast<uint64_t>(std::ldexp(fft[0], 23));
            for (size_t i = 0; i < fft.size(); ++i) {
                ASSERT_EQ(fft[i], counting_24_bit(first + i, 0)) << format << " sample " << i;
                ASSERT_EQ(loudness[i], counting_24_bit(first + i, 1)) << format << " sample " << i;
            }
        }
    }
}

TEST(AlsaCapture, BurstAfterAStallWithinTheCardsBufferIsNoLoss) {
    // 16 kHz with 16384-frame periods: the card's buffer holds 4 s.
    RigDevice card;
    card.rate = 16000;
    card.feed_pipe_frames = 4 * 16384;
    AlsaRig rig({card});
    std::atomic<int> losses{0};
    std::atomic<uint64_t> frames{0};
    auto stream = build_alsa_capture_stream(
        "kx_rig", StreamConfig{2, 16000, 16384u}, SampleFormat::F32,
        [&](std::span<const std::byte> data) {
            // The reader stalls for 3 s once, as a busy machine may.
            if (frames == 16384) std::this_thread::sleep_for(3s);
            frames += data.size() / (2 * sizeof(float));
        },
        [&](const StreamError& error) {
            if (is_device_loss(error.kind)) ++losses;
        });
    ASSERT_TRUE(stream) << stream.error().text;
    ASSERT_TRUE(stream.value()->play());
    // After the stall everything the card kept comes at once, then the pace goes on.
    EXPECT_TRUE(wait_until([&] { return frames >= 6 * 16384 || losses > 0; }, "six periods"));
    EXPECT_EQ(losses, 0);
    EXPECT_GE(frames, 6u * 16384);
}

TEST(AlsaLayer, DeviceThatBecomesOpenableIsListedWithinACheckPeriod) {
    RigDevice card;
    card.name = "kx_rig_late";  // the probe answers of other tests do not apply
    AlsaRig rig({card});
    rig.set_openable("kx_rig_late", false);
    auto listed = [] {
        std::vector<std::string> names = capture_device_names(alsa_capture_host());
        return std::find(names.begin(), names.end(), "kx_rig_late") != names.end();
    };
    EXPECT_FALSE(listed());
    for (bool openable : {true, false}) {
        rig.set_openable("kx_rig_late", openable);
        const auto changed = Clock::now();
        // Every listing begun a check period after the change shows it; one
        // begun before may still show the earlier answer, however long it takes.
        std::optional<Clock::time_point> last_stale_start;
        EXPECT_TRUE(wait_until(
            [&] {
                const auto start = Clock::now();
                if (listed() == openable) return true;
                last_stale_start = start;
                return false;
            },
            "the listing to follow"))
            << openable;
        if (last_stale_start) {
            EXPECT_LT(std::chrono::duration<double>(*last_stale_start - changed).count(),
                      std::chrono::duration<double>(kSupervisorPeriod).count())
                << openable;
        }
    }
}

}  // namespace
