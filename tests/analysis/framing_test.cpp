/*
 * Tests how sample blocks become overlapping FFT frames. frame_hop derives the hop from the FFT
 * size N and the overlap. append_block adds a block to a SampleRing that keeps at most 8 x N
 * samples. cut_frames copies frames of N samples into a FrameBatch, moving the ring on by one hop
 * per frame and cutting at most 64 frames per call.
 */
#include "analysis/framing.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

// Sample values count up from first, so the front and back of a frame tell which stream positions
// it holds.
std::vector<float> counting_block(size_t size, float first) {
    std::vector<float> block(size);
    std::iota(block.begin(), block.end(), first);
    return block;
}

TEST(Framing, HopFromOverlap) {
    struct Case {
        uint32_t fft_size, overlap, hop;
    };
    // The hop is fft_size / overlap: overlap 0 or 1 gives a whole frame, and 4 / 8 still gives a
    // hop of 1.
    const Case cases[] = {{2048, 4, 512}, {2048, 0, 2048}, {2048, 1, 2048},
                          {2048, 8, 256}, {8192, 8, 1024}, {4, 8, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(frame_hop(c.fft_size, c.overlap), c.hop) << c.fft_size << "/" << c.overlap;
    }
}

TEST(Framing, DefaultsWith1024SampleBlocks) {
    // N 2048, hop 512: nothing, then one frame (1536 samples stay), then two per block.
    SampleRing ring;
    FrameBatch batch;
    const size_t expected_frames[] = {0, 1, 2, 2, 2};
    // After block 2 the ring holds 1536 + 1024 = 2560 samples. Frames start at 0 and 512, and the
    // next one would need 3072, so two hops leave 1536 again.
    const size_t expected_left[] = {1024, 1536, 1536, 1536, 1536};
    float next_sample = 0;
    float next_frame_start = 0;
    for (size_t b = 0; b < std::size(expected_frames); ++b) {
        append_block(ring, counting_block(1024, next_sample), 2048);
        next_sample += 1024;
        cut_frames(ring, 2048, 512, batch);
        ASSERT_EQ(batch.count, expected_frames[b]) << "block " << b;
        EXPECT_EQ(ring.size(), expected_left[b]) << "block " << b;
        for (size_t i = 0; i < batch.count; ++i) {
            // Frames start one hop apart even across block borders, so next_frame_start carries
            // over between blocks.
            EXPECT_EQ(batch.frame(i).front(), next_frame_start);
            EXPECT_EQ(batch.frame(i).back(), next_frame_start + 2047);
            next_frame_start += 512;
        }
    }
}

TEST(Framing, RingKeepsOnlyTheNewest8N) {
    SampleRing ring;
    FrameBatch batch;
    const uint32_t n = 256;
    // 10N + 7 = 2567 samples go in and the ring keeps the last 2048, so the oldest kept is sample
    // 519, which is 2N + 7.
    append_block(ring, counting_block(10 * n + 7, 0), n);
    EXPECT_EQ(ring.size(), 8u * n);
    // Oldest sample kept is the one 8 x N before the end.
    cut_frames(ring, n, n / 8, batch);
    ASSERT_GT(batch.count, 0u);
    EXPECT_EQ(batch.frame(0).front(), static_cast<float>(2 * n + 7));
    // (8N - N) / hop + 1 frames with overlap 8.
    EXPECT_EQ(batch.count, 57u);
}

TEST(Framing, AtMost64FramesPerBlock) {
    SampleRing ring;
    FrameBatch batch;
    // Hop 1 on an 8 x 16 ring would give 113 frames; the rest waits.
    append_block(ring, counting_block(200, 0), 16);
    cut_frames(ring, 16, 1, batch);
    EXPECT_EQ(batch.count, 64u);
    EXPECT_EQ(ring.size(), 128u - 64u);
    // Sixty-four samples remain, room for 64 - 16 + 1 = 49 frames.
    cut_frames(ring, 16, 1, batch);
    EXPECT_EQ(batch.count, 128u - 64u - 16u + 1u);
}

}  // namespace
