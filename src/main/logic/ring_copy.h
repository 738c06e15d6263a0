#pragma once

#include <cstddef>
#include <cstdint>

#include "pixbuf/pixel_buffer.h"

// The window draws 32-bit pixels (0xffRRGGBB); converting from the shared RGB
// bytes happens in the same pass that copies them, so each tick touches every
// pixel once.

// True when the ring holds width x height x 3 bytes and `next_row` lies within it.
bool ring_is_consistent(const SpectrogramRing& ring);
bool buffer_is_consistent(const PixelBuffer& buffer);

// Copies the ring oldest row first (rows next_row..height-1, then 0..next_row-1),
// so the newest row ends at the bottom. `stride` is the destination row length in
// pixels. The ring must be consistent.
void copy_ring_rgb32(const SpectrogramRing& ring, uint32_t* destination, size_t stride);

// Copies the buffer row for row.
void copy_buffer_rgb32(const PixelBuffer& buffer, uint32_t* destination, size_t stride);

// One row of `width` RGB pixels to 0xffRRGGBB.
void rgb_row_to_rgb32(const uint8_t* __restrict source, uint32_t* __restrict destination,
                      uint32_t width);
