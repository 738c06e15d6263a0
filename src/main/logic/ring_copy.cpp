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
        destination[x] = 0xff000000u | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    }
}

void copy_ring_rgb32(const SpectrogramRing& ring, uint32_t* destination, size_t stride) {
    const auto& pixels = ring.pixels;
    uint32_t out = 0;
    for (uint32_t row = ring.next_row; row < pixels.height; ++row, ++out) {
        rgb_row_to_rgb32(pixel_row(pixels, row), destination + out * stride, pixels.width);
    }
    for (uint32_t row = 0; row < ring.next_row; ++row, ++out) {
        rgb_row_to_rgb32(pixel_row(pixels, row), destination + out * stride, pixels.width);
    }
}

void copy_buffer_rgb32(const PixelBuffer& buffer, uint32_t* destination, size_t stride) {
    for (uint32_t row = 0; row < buffer.height; ++row) {
        rgb_row_to_rgb32(pixel_row(buffer, row), destination + row * stride, buffer.width);
    }
}
