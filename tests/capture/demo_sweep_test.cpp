/*
 * Checks the demo sweep: each next_demo_blocks call yields a 1024-sample sine for the FFT path and
 * that sine times 0.6 for loudness, then multiplies the frequency by 1.02 up past 12 kHz and back
 * under 100 Hz, carrying the phase. A thread sends both blocks until a send fails.
 */
#include "capture/demo_sweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace {

float peak(const SampleBlock& block) {
    float p = 0;
    for (float v : block) p = std::max(p, std::fabs(v));
    return p;
}

TEST(DemoSweep, FirstBlocksStartAtZeroAndStepTheFrequency) {
    DemoSweep sweep;
    DemoBlocks first = next_demo_blocks(sweep);
    ASSERT_EQ(first.fft.size(), 1024u);
    ASSERT_EQ(first.loudness.size(), 1024u);
    EXPECT_EQ(first.fft[0], 0.0f);
    // Phase step per sample at 100 Hz and 48 kHz; 6.2831855f is 2π as a float.
    const float step = 100.0f * 6.2831855f / 48000.0f;
    EXPECT_FLOAT_EQ(first.fft[1], 0.5f * std::sin(step));
    // The first block is made at 100 Hz, then the frequency is stepped: 100 × 1.02 = 102.
    EXPECT_FLOAT_EQ(sweep.frequency, 102.0f);
    DemoBlocks second = next_demo_blocks(sweep);
    // 102 Hz over one block is a large part of a cycle; check the amplitudes.
    EXPECT_NEAR(peak(second.fft), 0.5f, 1e-3f);
    EXPECT_NEAR(peak(second.loudness), 0.3f, 1e-3f);
    for (size_t i = 0; i < first.fft.size(); ++i) {
        EXPECT_FLOAT_EQ(first.loudness[i], first.fft[i] * 0.6f);
    }
}

TEST(DemoSweep, ReachesTheTopAfter242BlocksThenFalls) {
    DemoSweep sweep;
    int blocks = 0;
    while (sweep.rising) {
        next_demo_blocks(sweep);
        ++blocks;
    }
    // Multiplying 100 Hz by 1.02 once per block passes 12 kHz after 242 blocks.
    EXPECT_EQ(blocks, 242);
    EXPECT_GT(sweep.frequency, 12000.0f);
    EXPECT_LT(sweep.frequency, 12060.0f);
    float top = sweep.frequency;
    next_demo_blocks(sweep);
    EXPECT_LT(sweep.frequency, top);
    while (!sweep.rising) next_demo_blocks(sweep);
    EXPECT_LT(sweep.frequency, 100.0f);
    const float bottom = sweep.frequency;
    next_demo_blocks(sweep);
    EXPECT_FLOAT_EQ(sweep.frequency, bottom * 1.02f);
}

TEST(DemoSweep, PhaseRunsOnAcrossBlockBorders) {
    DemoSweep sweep;
    for (int i = 0; i < 30; ++i) next_demo_blocks(sweep);
    const float f = sweep.frequency;
    const float phase = sweep.phase;
    DemoBlocks next = next_demo_blocks(sweep);
    // The next block starts from the stored phase rather than 0, so the sine has no jump at the
    // border.
    EXPECT_FLOAT_EQ(next.fft[0], 0.5f * std::sin(phase));
    EXPECT_NEAR(next.fft[1], 0.5f * std::sin(phase + f * 6.2831855f / 48000.0f), 1e-5f);
    EXPECT_GE(sweep.phase, 0.0f);
    EXPECT_LE(sweep.phase, 6.2831855f);
}

TEST(DemoSweep, ThreadFeedsBothPathsAndEndsWhenAReceiverIsGone) {
    auto [fft_tx, fft_rx] = make_channel<SampleBlock>();
    auto [loud_tx, loud_rx] = make_channel<SampleBlock>();
    std::thread sweep(demo_sweep_thread, std::move(fft_tx), std::move(loud_tx));
    SampleBlock block;
    ASSERT_EQ(fft_rx.recv_for(std::chrono::seconds(2), block), RecvStatus::received);
    EXPECT_EQ(block[0], 0.0f);
    ASSERT_EQ(loud_rx.recv_for(std::chrono::seconds(2), block), RecvStatus::received);
    EXPECT_EQ(block.size(), 1024u);
    // Closing one receiver makes the thread's next send fail, which ends the thread, so join
    // returns.
    loud_rx.close();
    sweep.join();  // ends by itself once a send fails
    // Everything it held is released with it.
    while (fft_rx.try_recv()) {
    }
    // Once drained, the channel reports disconnected because the ended thread dropped its sender.
    EXPECT_EQ(fft_rx.recv_for(std::chrono::milliseconds(100), block), RecvStatus::disconnected);
}

}  // namespace
