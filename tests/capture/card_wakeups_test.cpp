// The capture stream against cards that wake their reader before they are
// ready: a USB card hands over its audio a millisecond at a time, and some
// plugins and layers make its descriptor readable below a period. A wakeup the
// card calls "not ready" is waited out, never counted against the card; and a
// card that was suspended and resumed goes on.

#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "alsa_rig.h"
#include "capture/alsa_capture_stream.h"
#include "capture/stream_error.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kMillisecondPiece = 48;  // frames at 48 kHz

// What a stream delivered, and the CPU time its capture thread had used by
// its latest delivery.
struct Tally {
    std::atomic<uint64_t> frames{0};
    std::atomic<int> overruns{0};
    std::atomic<int> losses{0};
    std::atomic<int64_t> first_cpu_ns{-1};
    std::atomic<uint64_t> frames_at_first{0};
    std::atomic<int64_t> last_cpu_ns{-1};
    std::mutex mutex;
    std::string loss_text;

    // Thread CPU time per second of audio, between the first and the latest delivery.
    double cpu_per_audio_second() const {
        const double seconds = static_cast<double>(frames - frames_at_first) / 48000.0;
        return static_cast<double>(last_cpu_ns - first_cpu_ns) * 1e-9 / seconds;
    }
};

int64_t thread_cpu_ns() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

Result<std::unique_ptr<CaptureStream>> counted_stream(const std::string& name, uint32_t period,
                                                      Tally& tally) {
    return build_alsa_capture_stream(
        name, StreamConfig{2, 48000, period}, SampleFormat::F32,
        [&tally](std::span<const std::byte> data) {
            // Runs on the capture thread.
            const int64_t cpu = thread_cpu_ns();
            if (tally.first_cpu_ns < 0) {
                tally.frames_at_first = tally.frames.load();
                tally.first_cpu_ns = cpu;
            }
            tally.frames += data.size() / (2 * sizeof(float));
            tally.last_cpu_ns = cpu;
        },
        [&tally](const StreamError& error) {
            if (error.kind == StreamErrorKind::xrun) ++tally.overruns;
            if (is_device_loss(error.kind)) {
                ++tally.losses;
                std::lock_guard lock(tally.mutex);
                tally.loss_text = stream_error_text(error);
            }
        });
}

RigDevice card(std::string name, uint32_t piece_frames) {
    RigDevice device;
    device.name = std::move(name);
    device.piece_frames = piece_frames;
    return device;
}

// Waits until `frames` more frames have come, or the stream is lost.
testing::AssertionResult audio_goes_on(Tally& tally, uint64_t frames, const std::string& what) {
    const uint64_t wanted = tally.frames + frames;
    return wait_until([&] { return tally.frames >= wanted || tally.losses > 0; },
                      std::to_string(frames) + " more frames " + what);
}

TEST(CardWakeups, FeedPausesShorterThanTheStallLimitLoseNothing) {
    for (uint32_t period : {256u, 1024u}) {
        AlsaRig rig({card("kx_rig", kMillisecondPiece)});
        Tally tally;
        auto stream = counted_stream("kx_rig", period, tally);
        ASSERT_TRUE(stream) << stream.error().text;
        ASSERT_TRUE(stream.value()->play());
        ASSERT_TRUE(audio_goes_on(tally, 4800, "at the start"));
        for (auto pause : {60ms, 100ms, 300ms}) {
            rig.pause_data("kx_rig");
            std::this_thread::sleep_for(pause);
            rig.resume_data("kx_rig");
            EXPECT_TRUE(audio_goes_on(tally, 9600, "after a pause"))
                << pause.count() << " ms, period " << period;
        }
        stream.value().reset();
        std::cout << "period " << period << ": " << tally.overruns << " overruns\n";
        EXPECT_EQ(tally.losses, 0) << "period " << period << ": " << tally.loss_text;
    }
}

TEST(CardWakeups, CardInMillisecondPiecesCostsCloseToOneInWholePeriods) {
    // Both kinds of card side by side, so a busy machine weighs on both alike;
    // the feeds pause once in the middle, as a card that stops for a moment.
    struct Side {
        const char* name;
        uint32_t period;
        uint32_t piece;
    };
    const Side sides[] = {{"kx_whole_256", 256, 0},
                          {"kx_pieces_256", 256, kMillisecondPiece},
                          {"kx_whole_1024", 1024, 0},
                          {"kx_pieces_1024", 1024, kMillisecondPiece}};
    std::vector<RigDevice> cards;
    for (const Side& side : sides) cards.push_back(card(side.name, side.piece));
    AlsaRig rig(cards);
    Tally tallies[4];
    std::vector<std::unique_ptr<CaptureStream>> streams;
    for (size_t i = 0; i < 4; ++i) {
        auto stream = counted_stream(sides[i].name, sides[i].period, tallies[i]);
        ASSERT_TRUE(stream) << sides[i].name << ": " << stream.error().text;
        ASSERT_TRUE(stream.value()->play()) << sides[i].name;
        streams.push_back(std::move(stream.value()));
    }
    auto all_go_on = [&](uint64_t frames, const std::string& what) {
        for (size_t i = 0; i < 4; ++i) {
            ASSERT_TRUE(audio_goes_on(tallies[i], frames, what)) << sides[i].name;
        }
    };
    all_go_on(96000, "in the first two seconds");
    for (const Side& side : sides) rig.pause_data(side.name);
    std::this_thread::sleep_for(300ms);
    for (const Side& side : sides) rig.resume_data(side.name);
    all_go_on(96000, "in the two seconds after the pause");
    streams.clear();

    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(tallies[i].losses, 0) << sides[i].name << ": " << tallies[i].loss_text;
    }
    for (size_t whole = 0; whole < 4; whole += 2) {
        const double whole_cpu = tallies[whole].cpu_per_audio_second();
        const double pieces_cpu = tallies[whole + 1].cpu_per_audio_second();
        std::cout << "period " << sides[whole].period << ": capture thread " << whole_cpu * 1000
                  << " ms CPU per second of audio in whole periods, " << pieces_cpu * 1000
                  << " ms in 1 ms pieces\n";
        EXPECT_LT(pieces_cpu, 3 * whole_cpu) << "period " << sides[whole].period;
    }
}

TEST(CardWakeups, SuspendedCardGoesOnAfterItResumesOrIsStartedAgain) {
    for (bool resumable : {true, false}) {
        RigDevice suspended = card("kx_rig", 0);
        suspended.resumable = resumable;
        AlsaRig rig({suspended});
        Tally tally;
        auto stream = counted_stream("kx_rig", 1024, tally);
        ASSERT_TRUE(stream) << stream.error().text;
        ASSERT_TRUE(stream.value()->play());
        ASSERT_TRUE(audio_goes_on(tally, 9600, "before the suspend")) << resumable;
        rig.suspend("kx_rig");
        // The card stops where it is: nothing more comes while it sleeps.
        ASSERT_TRUE(wait_until(
            [&] {
                const uint64_t now = tally.frames;
                std::this_thread::sleep_for(100ms);
                return tally.frames == now;
            },
            "the suspended card to stop delivering"))
            << resumable;
        rig.wake("kx_rig");
        EXPECT_TRUE(audio_goes_on(tally, 24000, "after the wake-up")) << resumable;
        stream.value().reset();
        EXPECT_EQ(tally.losses, 0) << "resumable " << resumable << ": " << tally.loss_text;
    }
}

// A USB card unplugged while the reader waits for the rest of a large period:
// the hang-up ends the wait at once instead of when the period would be due
// (341 ms at 16384 frames). The median of a few unplugs, each at another point
// of a period, keeps one held-up thread on a busy machine from deciding it.
TEST(CardWakeups, HangUpDuringTheWaitForAPeriodIsNoticedAtOnce) {
    constexpr uint32_t kPeriod = 16384;
    std::vector<double> delays_ms;
    for (auto offset : {0ms, 70ms, 140ms, 210ms, 280ms}) {
        AlsaRig rig({card("kx_rig", kMillisecondPiece)});
        Tally tally;
        std::atomic<int64_t> lost_at_ns{-1};
        auto stream = build_alsa_capture_stream(
            "kx_rig", StreamConfig{2, 48000, kPeriod}, SampleFormat::F32,
            [&tally](std::span<const std::byte> data) {
                tally.frames += data.size() / (2 * sizeof(float));
            },
            [&](const StreamError& error) {
                if (!is_device_loss(error.kind)) return;
                lost_at_ns = std::chrono::steady_clock::now().time_since_epoch().count();
                ++tally.losses;
            });
        ASSERT_TRUE(stream) << stream.error().text;
        ASSERT_TRUE(stream.value()->play());
        ASSERT_TRUE(audio_goes_on(tally, 2 * kPeriod, "at the start"));
        std::this_thread::sleep_for(offset);
        const auto unplugged = std::chrono::steady_clock::now();
        rig.end_data("kx_rig");
        ASSERT_TRUE(wait_until([&] { return tally.losses > 0; }, "the loss after the hang-up"));
        const std::chrono::nanoseconds lost_at(lost_at_ns.load());
        delays_ms.push_back(
            std::chrono::duration<double, std::milli>(lost_at - unplugged.time_since_epoch())
                .count());
    }
    std::sort(delays_ms.begin(), delays_ms.end());
    std::cout << "hang-up noticed after (ms):";
    for (double delay : delays_ms) std::cout << " " << delay;
    std::cout << "\n";
    EXPECT_LT(delays_ms[delays_ms.size() / 2], 50.0);
}

}  // namespace
