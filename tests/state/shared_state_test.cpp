#include "state/shared_state.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/channel.h"
#include "core/log_ring.h"

TEST(LogRing, KeepsTheLast200LinesOldestFirst) {
    for (int i = 1; i <= 201; ++i) log_push("line " + std::to_string(i));
    auto entries = log_snapshot();
    ASSERT_EQ(entries.size(), 200u);
    EXPECT_EQ(entries.front().line, "line 2");
    EXPECT_EQ(entries.back().line, "line 201");
    EXPECT_GT(entries.back().t, 1600000000u);
}

TEST(LogRing, ConcurrentFirstUseKeepsBothLines) {
    std::thread a([] { log_push("from a"); });
    std::thread b([] { log_push("from b"); });
    a.join();
    b.join();
    auto entries = log_snapshot();
    int found = 0;
    for (const auto& e : entries) found += (e.line == "from a" || e.line == "from b");
    EXPECT_EQ(found, 2);
}

TEST(Channel, ReceiverLearnsWhenEverySenderIsGone) {
    auto [sender, receiver] = make_channel<int>();
    {
        Sender<int> clone = sender;
        EXPECT_TRUE(clone.send(1));
    }
    EXPECT_TRUE(sender.send(2));
    { auto gone = std::move(sender); }
    EXPECT_EQ(receiver.recv(), 1);
    EXPECT_EQ(receiver.recv(), 2);
    EXPECT_EQ(receiver.recv(), std::nullopt);
}

TEST(Channel, OneSlotChannelWithTimedReceive) {
    auto [sender, receiver] = make_channel<ReadyRates>(1);
    ReadyRates rates;
    EXPECT_EQ(receiver.recv_for(std::chrono::milliseconds(10), rates), RecvStatus::timed_out);
    EXPECT_TRUE(sender.send({44100, 48000}));
    EXPECT_EQ(receiver.recv_for(std::chrono::milliseconds(10), rates), RecvStatus::received);
    EXPECT_EQ(rates.loudness_rate, 48000u);
    receiver.close();
    EXPECT_FALSE(sender.send({1, 1}));  // the receiving end is gone
}

TEST(SharedState, StartValues) {
    SharedState shared("/tmp/x.json", Config{}, {"a"});
    EXPECT_EQ(shared.levels.copy().dba_long, -120.0f);
    auto ring = shared.spectrogram_pixels.copy();
    EXPECT_EQ(ring.pixels.bytes.size(), 798000u);
    EXPECT_EQ(shared.live_fft_pixels.copy().bytes.size(), 189000u);
    EXPECT_EQ(shared.throttle_bits.load(), -1);
    EXPECT_TRUE(shared.audio_ok.load());
}

TEST(Guarded, AHolderLeavingByExceptionMarksTheLockBroken) {
    Guarded<int> value(1);
    try {
        auto held = value.lock();
        throw std::runtime_error("boom");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(value.lock().broken());
}
