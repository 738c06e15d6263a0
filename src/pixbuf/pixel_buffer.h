#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// RGB bytes, three per pixel, rows top to bottom.
struct PixelBuffer {
    std::vector<uint8_t> bytes;
    uint32_t width = 0;
    uint32_t height = 0;
};

PixelBuffer make_pixel_buffer(uint32_t width, uint32_t height);

// Resizes to the new size with every byte zero; keeps the allocation when it fits.
void resize_pixel_buffer(PixelBuffer& buffer, uint32_t width, uint32_t height);

inline uint8_t* pixel_row(PixelBuffer& buffer, uint32_t row) {
    return buffer.bytes.data() + static_cast<size_t>(row) * buffer.width * 3;
}
inline const uint8_t* pixel_row(const PixelBuffer& buffer, uint32_t row) {
    return buffer.bytes.data() + static_cast<size_t>(row) * buffer.width * 3;
}

// The spectrogram: one row per FFT frame. `next_row` is the row the next frame
// overwrites, so it is also the oldest row on screen.
struct SpectrogramRing {
    PixelBuffer pixels;
    uint32_t next_row = 0;
    // Every row ever written and every time the ring was cleared for a new
    // size: a reader that keeps its own copy takes just the rows it has not
    // seen, and starts over when the ring was cleared or more than a whole
    // ring of rows went by.
    uint64_t rows_written = 0;
    uint64_t restarts = 0;
};
