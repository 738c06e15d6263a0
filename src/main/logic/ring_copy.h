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

// What a 32-bit copy of the ring holds, kept in the ring's own row order so
// that each tick converts only the rows written since the last one (a few at
// the usual rates) instead of the whole picture; the window draws it starting
// at `next_row`.
struct RingMirror {
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t rows_seen = 0;
    uint64_t restarts_seen = 0;
    bool filled = false;  // false: the copy holds nothing of the ring yet
};

// An empty mirror for a copy of the ring's size.
RingMirror mirror_for(const SpectrogramRing& ring);
bool mirror_fits(const RingMirror& mirror, const SpectrogramRing& ring);

// Brings the copy (`mirror.height` rows of `stride` pixels) up to the ring: the
// rows written since the last call, or the whole ring when the copy is new, the
// ring was cleared since, or a whole ring of rows or more went by. Returns the
// number of rows converted. The ring must be consistent and the mirror fit it.
uint32_t update_ring_mirror(const SpectrogramRing& ring, RingMirror& mirror, uint32_t* destination,
                            size_t stride);

// Copies the buffer row for row.
void copy_buffer_rgb32(const PixelBuffer& buffer, uint32_t* destination, size_t stride);

// One row of `width` RGB pixels to 0xffRRGGBB.
void rgb_row_to_rgb32(const uint8_t* __restrict source, uint32_t* __restrict destination,
                      uint32_t width);
