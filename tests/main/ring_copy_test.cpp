/*
 * Tests the code that copies a ring of packed 3-byte RGB spectrogram rows into a 32-bit image.
 * mirror_for creates a RingMirror that records how far the image has caught up. update_ring_mirror
 * then converts only the rows written since then and returns how many it converted. Consistency
 * checks compare buffer sizes and the ring position. The helpers fill rings the way the analysis
 * thread does, by advancing next_row and rows_written.
 */
#include "main/logic/ring_copy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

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

// What the analysis thread does: rows of one colour each, in ring order.
void write_rows(SpectrogramRing& ring, uint32_t count, uint8_t& next_value) {
    for (uint32_t i = 0; i < count; ++i, ++next_value) {
        std::fill_n(pixel_row(ring.pixels, ring.next_row), ring.pixels.width * 3, next_value);
        // next_row wraps at the ring height while rows_written keeps counting. restarts is left to
        // the caller.
        ring.next_row = (ring.next_row + 1) % ring.pixels.height;
        ++ring.rows_written;
    }
}

std::vector<uint32_t> converted(const SpectrogramRing& ring, size_t stride) {
    // The 0xdeadbeef fill makes any padding beyond the width that a copy touches show up in the
    // comparison.
    std::vector<uint32_t> image(stride * ring.pixels.height, 0xdeadbeef);
    for (uint32_t row = 0; row < ring.pixels.height; ++row) {
        rgb_row_to_rgb32(pixel_row(ring.pixels, row), image.data() + row * stride,
                         ring.pixels.width);
    }
    return image;
}

TEST(RingMirror, TakesOnlyNewRowsAndStartsOverWhenItMustHaveMissedSome) {
    struct Step {
        const char* what;
        uint32_t written;
        bool cleared;
        uint32_t converted;
    };
    // The ring holds 5 rows, so 7 new rows are more than it keeps and the whole ring is converted
    // once, 5 rows. Bumping restarts after a clear forces a full copy even though only one row was
    // written.
    const Step steps[] = {
        {"a new copy takes the whole ring", 0, false, 5},
        {"two new rows", 2, false, 2},
        {"nothing new", 0, false, 0},
        {"four rows wrapping past the bottom", 4, false, 4},
        {"a whole ring went by", 5, false, 5},
        {"more than a ring went by", 7, false, 5},
        {"cleared for a new size, then one row", 1, true, 5},
        {"one row after that", 1, false, 1},
    };
    const uint32_t width = 3, stride = 4;
    SpectrogramRing ring = numbered_ring(width, 5, 3);
    RingMirror mirror = mirror_for(ring);
    std::vector<uint32_t> image(stride * 5, 0xdeadbeef);
    uint8_t value = 1;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.cleared) {
            std::fill(ring.pixels.bytes.begin(), ring.pixels.bytes.end(), 0);
            ring.next_row = 0;
            ++ring.restarts;
        }
        write_rows(ring, step.written, value);
        EXPECT_EQ(update_ring_mirror(ring, mirror, image.data(), stride), step.converted);
        EXPECT_TRUE(mirror_fits(mirror, ring));
        // Row for row the ring's picture; the padding beyond the width untouched.
        EXPECT_EQ(image, converted(ring, stride));
    }
    // A new width makes the mirror stop fitting the ring.
    ring.pixels = make_pixel_buffer(4, 5);
    EXPECT_FALSE(mirror_fits(mirror, ring));
}

TEST(RingCopy, SinglePixelRowsAndBuffers) {
    const auto ring = numbered_ring(1, 2, 1);
    uint32_t image[2] = {};
    RingMirror mirror = mirror_for(ring);
    EXPECT_EQ(update_ring_mirror(ring, mirror, image, 1), 2u);
    // Each output pixel is 0xff followed by the three bytes, so row 0 with bytes (0, 0, 0xa0)
    // gives 0xff0000a0.
    EXPECT_EQ(image[0], 0xff0000a0u);
    EXPECT_EQ(image[1], 0xff0100a1u);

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
    // next_row may equal the height, 3 here, but not exceed it. The byte count must match width *
    // height * 3 exactly. An empty default ring counts as consistent.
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
