// A card that stays there but delivers nothing: its transfers fail (a USB card
// short of power, a flaky cable), so it overruns at once after every start.
// Seen in its state only, or also in refused poll descriptors, as dsnoop shows
// it. Either way it is lost within its stall limit, is not started again in a
// tight loop meanwhile, lets its stream stop when asked, and is taken up again
// once it delivers.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>

#include "alsa_rig.h"
#include "capture/alsa_capture_stream.h"
#include "capture/stream_error.h"
#include "log_lines.h"
#include "supervisor_thread.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kPeriod = 1024;  // a stall limit of a second at 48 kHz
constexpr double kStallLimitSeconds = 1.0;
constexpr double kPeriodSeconds = kPeriod / 48000.0;

const std::string kRunningLine = "[audio] Aufnahme läuft (48000 Hz FFT, 48000 Hz Loudness).";
const std::string kLostLine = "[audio] Gerät getrennt – warte auf Reconnect …";
const std::string kBackLine = "[audio] Gerät wieder verbunden – Aufnahme läuft weiter.";
const std::string kNoAudioLine =
    "[audio] Geräteverlust gemeldet: No audio from the device for 1000 ms";

struct Mode {
    const char* what;
    bool descriptors_tell_overrun;
};
const Mode kModes[] = {
    {"overrun seen in its state", false},
    {"descriptors refused while overrun, as dsnoop does", true},
};

RigDevice failing_card(const Mode& mode) {
    RigDevice card;
    card.descriptors_tell_overrun = mode.descriptors_tell_overrun;
    return card;
}

Config both_paths_on(const std::string& device) {
    Config config;
    config.fft_input = {device, 0};
    config.loudness_input = {device, 1};
    return config;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// What a stream did, and when it reported its loss.
struct Tally {
    std::atomic<uint64_t> frames{0};
    std::atomic<int> overruns{0};
    std::atomic<int> losses{0};
    std::atomic<int> overruns_at_loss{-1};
    std::mutex mutex;
    std::string loss_text;
    Clock::time_point lost_at;
};

Result<std::unique_ptr<CaptureStream>> counted_stream(Tally& tally) {
    return build_alsa_capture_stream(
        "kx_rig", StreamConfig{2, 48000, kPeriod}, SampleFormat::F32,
        [&tally](std::span<const std::byte> data) {
            tally.frames += data.size() / (2 * sizeof(float));
        },
        [&tally](const StreamError& error) {
            if (error.kind == StreamErrorKind::xrun) ++tally.overruns;
            if (!is_device_loss(error.kind)) return;
            std::lock_guard lock(tally.mutex);
            tally.lost_at = Clock::now();
            tally.loss_text = stream_error_text(error);
            tally.overruns_at_loss = tally.overruns.load();
            ++tally.losses;
        });
}

testing::AssertionResult first_audio(Tally& tally) {
    return wait_until([&] { return tally.frames >= 4800 || tally.losses > 0; },
                      "a tenth of a second of audio");
}

TEST(AlsaCapture, CardWhoseTransfersFailIsLostInItsStallLimitAndStopsWhenAsked) {
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.what);
        AlsaRig rig({failing_card(mode)});

        // Left alone: lost one stall limit after its last frame, started again
        // about once a period meanwhile, not hundreds of thousands of times a
        // second.
        {
            Tally tally;
            auto stream = counted_stream(tally);
            ASSERT_TRUE(stream) << stream.error().text;
            ASSERT_TRUE(stream.value()->play());
            ASSERT_TRUE(first_audio(tally));
            const auto failed = Clock::now();
            rig.fail_transfers("kx_rig");
            ASSERT_TRUE(wait_until([&] { return tally.losses > 0; }, "the loss"));
            std::lock_guard lock(tally.mutex);
            const double to_loss = std::chrono::duration<double>(tally.lost_at - failed).count();
            std::cout << mode.what << ": lost after " << to_loss << " s, " << tally.overruns_at_loss
                      << " overruns meanwhile\n";
            EXPECT_EQ(tally.loss_text, "No audio from the device for 1000 ms");
            EXPECT_GT(to_loss, 0.9 * kStallLimitSeconds);
            EXPECT_LT(to_loss, 3.0);
            EXPECT_LE(tally.overruns_at_loss, 2 * to_loss / kPeriodSeconds + 10);
            EXPECT_EQ(tally.losses, 1);
            rig.mend_transfers("kx_rig");
        }

        // Dropped while it keeps failing, before its loss: the stream ends
        // within the stall limit.
        {
            Tally tally;
            auto stream = counted_stream(tally);
            ASSERT_TRUE(stream) << stream.error().text;
            ASSERT_TRUE(stream.value()->play());
            ASSERT_TRUE(first_audio(tally));
            rig.fail_transfers("kx_rig");
            std::this_thread::sleep_for(300ms);
            EXPECT_EQ(tally.losses, 0) << tally.loss_text;
            std::atomic<bool> dropped{false};
            const auto asked = Clock::now();
            std::thread dropping([&] {
                stream.value().reset();
                dropped = true;
            });
            const bool in_time =
                wait_until([&] { return dropped.load(); }, "the stream to stop when dropped");
            if (!in_time) {
                // The worker never ends: nothing of this test may be destroyed.
                ADD_FAILURE() << "the stream did not stop when dropped";
                std::fflush(stdout);
                std::abort();
            }
            dropping.join();
            const double to_stop = seconds_since(asked);
            std::cout << mode.what << ": stopped " << to_stop << " s after it was dropped\n";
            EXPECT_LT(to_stop, kStallLimitSeconds);
            rig.mend_transfers("kx_rig");
        }
    }
}

TEST(AlsaSupervisor, CardWhoseTransfersFailIsLostAndBackOnceTheyAreMended) {
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.what);
        AlsaRig rig({failing_card(mode)});
        LogSince start_log;
        SupervisorThread supervisor(both_paths_on("kx_rig"), 1.0);
        ASSERT_TRUE(start_log.wait_for(kRunningLine, 10000ms)) << "not running within 10 s";

        LogSince loss_log;
        const auto failed = Clock::now();
        rig.fail_transfers("kx_rig");
        ASSERT_TRUE(loss_log.wait_for(kLostLine, 5000ms)) << "no loss within 5 s";
        const double to_loss = seconds_since(failed);
        EXPECT_TRUE(loss_log.has(kNoAudioLine));
        EXPECT_FALSE(supervisor.shared()->audio_ok);
        // Quiet attempts on the failing card meanwhile: some few seconds of them.
        std::this_thread::sleep_for(4s);

        LogSince back_log;
        const auto mended = Clock::now();
        rig.mend_transfers("kx_rig");
        ASSERT_TRUE(back_log.wait_for(kBackLine, 15000ms)) << "not back within 15 s";
        const double to_back = seconds_since(mended);
        EXPECT_TRUE(supervisor.shared()->audio_ok);
        std::cout << mode.what << ": loss logged after " << to_loss << " s, back " << to_back
                  << " s after the mend\n";
        EXPECT_LT(to_loss, 3.0);
        const uint64_t at_back = supervisor.loudness_level().samples;
        EXPECT_TRUE(wait_until([&] { return supervisor.loudness_level().samples > at_back; },
                               "audio on the loudness path after the reconnect"));
    }
}

// A change of device is a new start of the supervisor on the new settings:
// the old one ends with its streams, also one on a card that keeps failing,
// and the new one runs on the working card within a few seconds.
TEST(AlsaSupervisor, ChangeAwayFromACardWhoseTransfersFailTakesEffectAtOnce) {
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.what);
        RigDevice working;
        working.name = "kx_working";
        AlsaRig rig({failing_card(mode), working});
        std::optional<SupervisorThread> supervisor;
        {
            LogSince log;
            supervisor.emplace(both_paths_on("kx_rig"), 1.0);
            ASSERT_TRUE(log.wait_for(kRunningLine, 10000ms)) << "not running within 10 s";
        }
        rig.fail_transfers("kx_rig");
        std::this_thread::sleep_for(300ms);

        LogSince log;
        const auto changed = Clock::now();
        supervisor.reset();
        const double to_end = seconds_since(changed);
        supervisor.emplace(both_paths_on("kx_working"), 1.0);
        ASSERT_TRUE(log.wait_for(kRunningLine, 10000ms)) << "not running on the new card";
        const double to_running = seconds_since(changed);
        std::cout << mode.what << ": old supervisor ended after " << to_end
                  << " s, the new card runs after " << to_running << " s\n";
        EXPECT_LT(to_end, kStallLimitSeconds);
        EXPECT_LT(to_running, 5.0);
    }
}

}  // namespace
