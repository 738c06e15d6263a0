/*
 * Checks the shared pixel stores against their sizes and converts their RGB bytes to 32-bit
 * pixels: either whole buffers, or, through RingMirror, only the ring rows that are new since the
 * last call.
 */
#include "main/logic/ring_copy.h"

bool ring_is_consistent(const SpectrogramRing& ring) {
    const auto& pixels = ring.pixels;
    return pixels.bytes.size() >= static_cast<size_t>(pixels.width) * pixels.height * 3 &&
           ring.next_row <= pixels.height;
}

bool buffer_is_consistent(const PixelBuffer& buffer) {
    return buffer.bytes.size() == static_cast<size_t>(buffer.width) * buffer.height * 3;
}

// Written byte by byte so that the compiler turns it into shuffles (interleaved
// loads on ARM); this file is built with the vectoriser on.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target_clones("avx2", "default")))
#endif
void rgb_row_to_rgb32(const uint8_t* __restrict source, uint32_t* __restrict destination,
                      uint32_t width) {
    for (uint32_t x = 0; x < width; ++x) {
        const uint8_t* p = source + 3 * static_cast<size_t>(x);
        // Alpha is set opaque; the bytes fill red, green and blue from high to low.
        destination[x] = 0xff000000u | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    }
}

RingMirror mirror_for(const SpectrogramRing& ring) {
    RingMirror mirror;
    mirror.width = ring.pixels.width;
    mirror.height = ring.pixels.height;
    return mirror;
}

bool mirror_fits(const RingMirror& mirror, const SpectrogramRing& ring) {
    return mirror.width == ring.pixels.width && mirror.height == ring.pixels.height;
}

uint32_t update_ring_mirror(const SpectrogramRing& ring, RingMirror& mirror, uint32_t* destination,
                            size_t stride) {
    const auto& pixels = ring.pixels;
    const uint32_t height = pixels.height;
    // Unsigned subtraction wraps when the ring's count went back, but the whole-ring case below
    // covers that.
    const uint64_t missed = ring.rows_written - mirror.rows_seen;
    const bool whole = !mirror.filled || ring.restarts != mirror.restarts_seen ||
                       ring.rows_written < mirror.rows_seen || missed >= height;
    // The mirror counts as current even for a zero-sized ring, so the next call starts from here.
    mirror.rows_seen = ring.rows_written;
    mirror.restarts_seen = ring.restarts;
    mirror.filled = true;
    if (pixels.width == 0 || height == 0) return 0;
    // The new rows are the ones just before `next_row`, wrapping at the top.
    const uint32_t count = whole ? height : static_cast<uint32_t>(missed);
    // E.g. height 100, next_row 3 and 5 new rows convert rows 98, 99, 0, 1 and 2.
    uint32_t row = whole ? 0 : (ring.next_row + height - count) % height;
    for (uint32_t i = 0; i < count; ++i) {
        rgb_row_to_rgb32(pixel_row(pixels, row), destination + row * stride, pixels.width);
        row = row + 1 == height ? 0 : row + 1;
    }
    return count;
}

void copy_buffer_rgb32(const PixelBuffer& buffer, uint32_t* destination, size_t stride) {
    for (uint32_t row = 0; row < buffer.height; ++row) {
        // The stride is in pixels, so padded destination rows still line up.
        rgb_row_to_rgb32(pixel_row(buffer, row), destination + row * stride, buffer.width);
    }
}
