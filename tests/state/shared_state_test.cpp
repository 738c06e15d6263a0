/*
 * Checks the process-wide log ring, the channel, the shared state's start values and the lock
 * guard. The log ring is global and no test clears it, so the log tests only look at the newest
 * entries or search for their own lines. The channel tests cover a receiver learning that every
 * sender is gone, a timed receive on a one-slot channel, and a send after the receiver closed. The
 * last test shows that a holder left by an exception leaves the guarded value marked broken for
 * its next holder.
 */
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
    // The stamp must be filled in, not left at zero.
    EXPECT_GT(entries.back().t, 1600000000u);
}

// Both threads may be the first to use the ring, and neither line may be lost.
TEST(LogRing, ConcurrentFirstUseKeepsBothLines) {
    std::thread a([] { log_push("from a"); });
    std::thread b([] { log_push("from b"); });
    a.join();
    b.join();
    auto entries = log_snapshot();
    int found = 0;
    // Earlier tests' lines stay in the ring, so the test counts matches instead of checking
    // positions.
    for (const auto& e : entries) found += (e.line == "from a" || e.line == "from b");
    EXPECT_EQ(found, 2);
}

TEST(LogRing, LongLinesAreCutAtACharacterAndMarked) {
    struct Case {
        std::string line;
        std::string kept;
    };
    // A line of exactly the limit is kept whole. One byte more is cut to the limit minus 3, which
    // leaves room for the three-byte UTF-8 "…".
    const std::string fits(kLogLineMostBytes, 'x');
    const std::string cut_text(kLogLineMostBytes - 3, 'x');
    // The "[web] " case keeps its 6-byte prefix: 6 + (limit − 9) + 3 bytes makes exactly the
    // limit.
    const std::vector<Case> cases = {
        {"short", "short"},
        {fits, fits},
        {fits + "y", cut_text + "…"},
        {"[web] " + std::string(60000, '7'),
         "[web] " + std::string(kLogLineMostBytes - 9, '7') + "…"},
        // A two-byte "ü" across the cut is dropped whole.
        {std::string(kLogLineMostBytes - 4, 'x') + "üüü",
         std::string(kLogLineMostBytes - 4, 'x') + "…"},
    };
    for (const Case& c : cases) {
        log_push(c.line);
        const std::string newest = log_snapshot().back().line;
        EXPECT_EQ(newest, c.kept) << c.line.substr(0, 40);
        // The "ü" case ends one byte under the limit, because half a character is never kept.
        EXPECT_LE(newest.size(), kLogLineMostBytes);
    }
}

// Consecutive equal lines fold into one entry with a count. A different line in between starts a
// new run.
TEST(LogRing, RepeatedLinesAreCountedNotRepeated) {
    log_push("[test] before");
    for (int i = 0; i < 1000; ++i) log_push("[web] derselbe Fehler");
    log_push("[test] after");
    for (int i = 0; i < 3; ++i) log_push("[web] derselbe Fehler");
    auto entries = log_snapshot();
    ASSERT_GE(entries.size(), 4u);
    const size_t n = entries.size();
    EXPECT_EQ(entries[n - 4].line, "[test] before");
    EXPECT_EQ(entries[n - 3].line, "[web] derselbe Fehler (1000×)");
    EXPECT_EQ(entries[n - 2].line, "[test] after");
    EXPECT_EQ(entries[n - 1].line, "[web] derselbe Fehler (3×)");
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
    // With the queue empty and no sender left, recv returns nullopt instead of blocking.
    EXPECT_EQ(receiver.recv(), std::nullopt);
}

TEST(Channel, OneSlotChannelWithTimedReceive) {
    auto [sender, receiver] = make_channel<ReadyRates>(1);
    ReadyRates rates;
    // The channel is empty here, so a 10 ms wait times out.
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

// Unwinding through a held lock leaves the value marked broken for the next holder.
TEST(Guarded, AHolderLeavingByExceptionMarksTheLockBroken) {
    Guarded<int> value(1);
    try {
        auto held = value.lock();
        throw std::runtime_error("boom");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(value.lock().broken());
}
