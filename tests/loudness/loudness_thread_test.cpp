#include "loudness/loudness_thread.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "core/log_ring.h"
#include "signals.h"
#include "wait_until.h"

namespace {

constexpr uint32_t kRate = 48000;

SharedStatePtr make_shared_state(Config config = Config{}) {
    return std::make_shared<SharedState>("/nonexistent/kestrolux.json", config,
                                         std::vector<std::string>{});
}

// Runs the thread body on its own thread, as main does.
struct RunningThread {
    RunningThread(SharedStatePtr shared, uint32_t rate)
        : core(std::make_shared<ChannelCore<SampleBlock>>()), sender(core) {
        worker = std::thread([rx = Receiver<SampleBlock>(core), shared, rate]() mutable {
            loudness_thread(std::move(rx), shared, rate);
        });
    }
    ~RunningThread() { finish(); }
    // Drops the last sender, so the thread drains the channel and returns.
    void finish() {
        sender = Sender<SampleBlock>();
        if (worker.joinable()) worker.join();
    }
    void send_tone(double amplitude, size_t count) {
        for (size_t done = 0; done < count; done += 1024) {
            sender.send(sine(1000.0, amplitude, kRate, 1024, position));
            position += 1024;
        }
    }
    // Waits until the thread has measured every block sent so far. The thread
    // takes the next block only once it is done with the one before, so it is
    // done with them all once it has taken an empty block sent after them; the
    // empty block itself changes no level.
    testing::AssertionResult drained() {
        sender.send(SampleBlock{});
        return wait_until(
            [&] {
                std::lock_guard lock(core->mutex);
                return core->queue.empty();
            },
            "the loudness thread to take every block sent");
    }

    std::shared_ptr<ChannelCore<SampleBlock>> core;
    Sender<SampleBlock> sender;
    std::thread worker;
    size_t position = 0;
};

}  // namespace

TEST(LoudnessThread, RatesTheMeterCannotTakeLogAndLeaveNoValue) {
    for (uint32_t rate : {15u, 2822401u}) {
        auto shared = make_shared_state();
        RunningThread running(shared, rate);
        running.worker.join();  // returns at once, with the sender still alive
        const Levels levels = shared->levels.copy();
        EXPECT_EQ(levels.momentary, kNoLevel);
        EXPECT_EQ(levels.dba, kNoLevel);
        // The second rate's line repeats the first's and is counted on it.
        EXPECT_EQ(log_snapshot().back().line, rate == 15u
                                                  ? "[loudness] Init fehlgeschlagen: NoMem"
                                                  : "[loudness] Init fehlgeschlagen: NoMem (2×)");
    }
}

TEST(LoudnessThread, PublishesTheToneIntoTheSharedLevels) {
    Config config;
    config.dba_cal = 100.0f;
    auto shared = make_shared_state(config);
    RunningThread running(shared, kRate);
    running.send_tone(db_to_amplitude(-20.0), 4 * kRate);
    running.finish();
    const Levels levels = shared->levels.copy();
    EXPECT_NEAR(levels.momentary, -23.0f, 0.1f);
    EXPECT_NEAR(levels.short_term, -23.0f, 0.1f);
    EXPECT_NEAR(levels.integrated, -23.0f, 0.1f);
    EXPECT_NEAR(levels.true_peak_db, -20.0f, 0.1f);
    EXPECT_NEAR(levels.dba, 100.0f - 23.01f, 0.05f);
}

TEST(LoudnessThread, FollowsAConfigurationChangeAndPausesWhileMetersAreHidden) {
    auto shared = make_shared_state();
    RunningThread running(shared, kRate);
    running.send_tone(db_to_amplitude(-20.0), kRate);
    ASSERT_TRUE(running.drained());
    const Levels before = shared->levels.copy();
    ASSERT_NEAR(before.momentary, -23.0f, 0.1f);

    {
        auto config = shared->config.lock();
        config->show_meters = false;
    }
    shared->config_generation.fetch_add(1, std::memory_order_relaxed);
    running.send_tone(1.0, kRate);
    ASSERT_TRUE(running.drained());
    const Levels paused = shared->levels.copy();
    EXPECT_EQ(paused.momentary, before.momentary);
    EXPECT_EQ(paused.true_peak_db, before.true_peak_db);

    {
        auto config = shared->config.lock();
        config->show_meters = true;
        config->dba_cal = 50.0f;
    }
    shared->config_generation.fetch_add(1, std::memory_order_relaxed);
    running.send_tone(db_to_amplitude(-20.0), kRate / 2);
    running.finish();
    const Levels after = shared->levels.copy();
    // The full-scale tone was never measured (it would read 0 dBTP); the phase jump
    // across the dropped audio overshoots the -20 dBTP tone a little.
    EXPECT_LT(after.true_peak_db, -19.0f);
    EXPECT_NEAR(after.dba, 50.0f - 23.01f, 0.1f);
}
