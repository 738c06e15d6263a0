#include "main/logic/ring_copy.h"

#include <gtest/gtest.h>

namespace {

// Each pixel's bytes encode its row and column, so a misplaced row shows.
SpectrogramRing numbered_ring(uint32_t width, uint32_t height, uint32_t next_row) {
    SpectrogramRing ring;
    ring.pixels = make_pixel_buffer(width, height);
    for (uint32_t row = 0; row < height; ++row) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = pixel_row(ring.pixels, row) + 3 * x;
            p[0] = static_cast<uint8_t>(row);
            p[1] = static_cast<uint8_t>(x);
            p[2] = static_cast<uint8_t>(0xa0 + row);
        }
    }
    ring.next_row = next_row;
    return ring;
}

TEST(RingCopy, OldestRowFirstAsOpaqueRgb32) {
    for (uint32_t next_row : {0u, 1u, 3u, 4u}) {
        SCOPED_TRACE(next_row);
        const uint32_t width = 5, height = 4, stride = 7;
        const auto ring = numbered_ring(width, height, next_row);
        std::vector<uint32_t> image(stride * height, 0xdeadbeef);
        copy_ring_rgb32(ring, image.data(), stride);
        for (uint32_t out = 0; out < height; ++out) {
            const uint32_t row = (next_row + out) % height;
            for (uint32_t x = 0; x < width; ++x) {
                const uint32_t expected = 0xff000000u | row << 16 | x << 8 | (0xa0 + row);
                ASSERT_EQ(image[out * stride + x], expected) << "out " << out << " x " << x;
            }
            // Padding beyond the width stays untouched.
            EXPECT_EQ(image[out * stride + width], 0xdeadbeefu);
        }
    }
}

TEST(RingCopy, SinglePixelRowsAndBuffers) {
    const auto ring = numbered_ring(1, 2, 1);
    uint32_t image[2] = {};
    copy_ring_rgb32(ring, image, 1);
    EXPECT_EQ(image[0], 0xff0100a1u);
    EXPECT_EQ(image[1], 0xff0000a0u);

    PixelBuffer strip = make_pixel_buffer(2, 1);
    strip.bytes = {1, 2, 3, 4, 5, 6};
    uint32_t out[2] = {};
    copy_buffer_rgb32(strip, out, 2);
    EXPECT_EQ(out[0], 0xff010203u);
    EXPECT_EQ(out[1], 0xff040506u);
}

TEST(RingCopy, ConsistencyChecks) {
    auto ring = numbered_ring(4, 3, 3);
    EXPECT_TRUE(ring_is_consistent(ring));
    ring.next_row = 4;
    EXPECT_FALSE(ring_is_consistent(ring));
    ring.next_row = 0;
    ring.pixels.bytes.pop_back();
    EXPECT_FALSE(ring_is_consistent(ring));
    EXPECT_TRUE(ring_is_consistent(SpectrogramRing{}));

    PixelBuffer strip = make_pixel_buffer(3, 2);
    EXPECT_TRUE(buffer_is_consistent(strip));
    strip.bytes.push_back(0);
    EXPECT_FALSE(buffer_is_consistent(strip));
}

}  // namespace
