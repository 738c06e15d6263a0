#include "main/logic/ring_copy.h"

#include <cstring>

bool ring_is_consistent(const SpectrogramRing& ring) {
    const auto& pixels = ring.pixels;
    return pixels.bytes.size() >= static_cast<size_t>(pixels.width) * pixels.height * 3 &&
           ring.next_row <= pixels.height;
}

bool buffer_is_consistent(const PixelBuffer& buffer) {
    return buffer.bytes.size() == static_cast<size_t>(buffer.width) * buffer.height * 3;
}

void rgb_row_to_rgb32(const uint8_t* source, uint32_t* destination, uint32_t width) {
    if (width == 0) return;
    // Four bytes are read per pixel (the fourth belongs to the next pixel), so the
    // last pixel of the row is done on its own to stay inside the buffer.
    const uint32_t body = width - 1;
    for (uint32_t x = 0; x < body; ++x) {
        uint32_t word;
        std::memcpy(&word, source + 3 * static_cast<size_t>(x), 4);
        destination[x] = 0xff000000u | (__builtin_bswap32(word) >> 8);
    }
    const uint8_t* last = source + 3 * static_cast<size_t>(body);
    destination[body] = 0xff000000u | uint32_t{last[0]} << 16 | uint32_t{last[1]} << 8 | last[2];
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
