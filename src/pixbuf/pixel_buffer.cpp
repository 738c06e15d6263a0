/*
 * Creates and resizes the RGB pixel buffers, always leaving every byte zero.
 */
#include "pixbuf/pixel_buffer.h"

#include <algorithm>

PixelBuffer make_pixel_buffer(uint32_t width, uint32_t height) {
    PixelBuffer buffer;
    resize_pixel_buffer(buffer, width, height);
    return buffer;
}

void resize_pixel_buffer(PixelBuffer& buffer, uint32_t width, uint32_t height) {
    buffer.width = width;
    buffer.height = height;
    // The width is widened to size_t before multiplying, so large sizes do not wrap in 32 bits;
    // 700 by 380 gives 798000 bytes.
    buffer.bytes.assign(static_cast<size_t>(width) * height * 3, 0);
}
