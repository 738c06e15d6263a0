// The capture stream on a busy machine: the capture thread held up by the
// scheduler, for less than the card's buffer or for longer. Only the card's own
// position may decide what happened: a hold within the buffer costs nothing, a
// longer one is an overrun, recovered in place; neither is a lost card.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>
#include <random>
#include <thread>

#include "alsa_rig.h"
#include "capture/alsa_capture_stream.h"
#include "capture/stream_error.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// What a stream did.
struct Tally {
    std::atomic<uint64_t> frames{0};
    std::atomic<int> overruns{0};
    std::atomic<int> losses{0};
    std::mutex mutex;
    std::string loss_text;
};

ErrorCallback counting_errors(Tally& tally) {
    return [&tally](const StreamError& error) {
        if (error.kind == StreamErrorKind::xrun) ++tally.overruns;
        if (is_device_loss(error.kind)) {
            ++tally.losses;
            std::lock_guard lock(tally.mutex);
            tally.loss_text = stream_error_text(error);
        }
    };
}

TEST(AlsaCapture, CardReadByAHeldUpReaderIsNeverLost) {
    constexpr auto kRunFor = 5s;
    struct Case {
        const char* what;
        uint32_t period;  // the stream's; the card's buffer is four of them
        double pace = 1.0;
        uint32_t piece_frames = 0;  // what the card hands over at a time; 0: a period
    };
    const Case cases[] = {
        {"period 1024", 1024},
        {"period 256", 256},
        {"5 % fast, period 256", 256, 1.05},
        // The card hands over its frames a millisecond at a time and wakes its
        // reader below a period's worth.
        {"in 1 ms pieces", 1024, 1.0, 48},
    };
    for (const Case& c : cases) {
        RigDevice card;
        card.pace = c.pace;
        card.piece_frames = c.piece_frames;
        AlsaRig rig({card});
        Tally tally;
        std::mt19937 random(11);
        std::uniform_int_distribution<int> every(0, 99);
        std::uniform_int_distribution<int> hold_ms(20, 200);
        const double periods_per_second = 48000.0 * c.pace / c.period;
        auto stream = build_alsa_capture_stream(
            "kx_rig", StreamConfig{2, 48000, c.period}, SampleFormat::F32,
            [&](std::span<const std::byte> data) {
                tally.frames += data.size() / (2 * sizeof(float));
                // Held up three times a second on average, for 20 to 200 ms:
                // shorter than the card's buffer or far longer.
                if (every(random) < 300 / periods_per_second) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms(random)));
                }
            },
            counting_errors(tally));
        ASSERT_TRUE(stream) << c.what << ": " << stream.error().text;
        const auto started = Clock::now();
        ASSERT_TRUE(stream.value()->play()) << c.what;
        std::this_thread::sleep_until(started + kRunFor);
        const double seconds = seconds_since(started);
        stream.value().reset();
        std::cout << c.what << ": " << tally.frames << " frames in " << seconds << " s, "
                  << tally.overruns << " overruns\n";
        EXPECT_EQ(tally.losses, 0) << c.what << ": " << tally.loss_text;
        EXPECT_GT(tally.frames, 48000u) << c.what;
        // The card never gives more than its clock: the test sees a card.
        EXPECT_LE(tally.frames, 48000 * c.pace * seconds + 4 * c.period) << c.what;
    }
}

// Captures from `card` at period 256, holding the capture thread once for
// `hold` after half a second of audio; the stream must go on for a second after it.
void hold_once_and_go_on(const RigDevice& card, std::chrono::milliseconds hold, Tally& tally) {
    AlsaRig rig({card});
    std::atomic<bool> held{false};
    auto stream = build_alsa_capture_stream(
        "kx_rig", StreamConfig{2, 48000, 256u}, SampleFormat::F32,
        [&](std::span<const std::byte> data) {
            tally.frames += data.size() / (2 * sizeof(float));
            if (tally.frames >= 24000 && !held.exchange(true)) std::this_thread::sleep_for(hold);
        },
        counting_errors(tally));
    ASSERT_TRUE(stream) << stream.error().text;
    ASSERT_TRUE(stream.value()->play());
    ASSERT_TRUE(wait_until([&] { return held.load() || tally.losses > 0; },
                           "half a second of audio before the hold"));
    EXPECT_TRUE(wait_until([&] { return tally.frames >= 24000 + 48000 || tally.losses > 0; },
                           "a second of audio after the hold"));
}

TEST(AlsaCapture, ReaderHeldPastTheStallLimitFindsAnOverrunNotAStall) {
    // A buffer of 21 ms and a stall limit of a second: a capture thread held
    // for 1.5 s finds the card overrun, not silent.
    RigDevice card;
    card.period_frames = 256;
    Tally tally;
    hold_once_and_go_on(card, 1500ms, tally);
    EXPECT_EQ(tally.losses, 0) << tally.loss_text;
    EXPECT_GE(tally.overruns, 1);
}

// A card shared through dsnoop on a machine too busy to start it in time: it
// overruns again before it has started again, or refuses its poll
// descriptors while it is overrun. Either is that overrun, started again in
// place, not a lost card.
TEST(AlsaCapture, CardThatOverrunsAsDsnoopDoesIsStartedAgain) {
    struct Case {
        const char* what;
        uint32_t overruns_on_start;
        bool descriptors_tell_overrun;
    };
    const Case cases[] = {
        {"overruns again twice while it starts", 2, false},
        {"refuses its descriptors while overrun", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RigDevice card;
        card.period_frames = 256;
        card.overruns_on_start = c.overruns_on_start;
        card.descriptors_tell_overrun = c.descriptors_tell_overrun;
        Tally tally;
        // Held past the card's buffer of 21 ms: an overrun.
        hold_once_and_go_on(card, 100ms, tally);
        EXPECT_EQ(tally.losses, 0) << tally.loss_text;
        EXPECT_GE(tally.overruns, 1);
    }
}

}  // namespace
