#include "analysis/framing.h"

#include <algorithm>

uint32_t frame_hop(uint32_t fft_size, uint32_t overlap) {
    return std::max<uint32_t>(fft_size / std::max<uint32_t>(overlap, 1), 1);
}

void append_block(SampleRing& ring, std::span<const float> block, uint32_t fft_size) {
    size_t bound = kRingFrames * fft_size;
    // Used samples are dropped from the front only once they are as many as
    // the bound, so the live ones move rarely; the vector stays below twice
    // the bound plus a block.
    if (ring.start > 0 && ring.start >= bound) {
        ring.samples.erase(ring.samples.begin(),
                           ring.samples.begin() + static_cast<std::ptrdiff_t>(ring.start));
        ring.start = 0;
    }
    ring.samples.insert(ring.samples.end(), block.begin(), block.end());
    if (ring.size() > bound) ring.start = ring.samples.size() - bound;
}

void cut_frames(SampleRing& ring, uint32_t fft_size, uint32_t hop, FrameBatch& batch) {
    batch.frame_size = fft_size;
    batch.count = 0;
    if (fft_size == 0) return;
    hop = std::max<uint32_t>(hop, 1);
    size_t available = ring.size();
    size_t frames = 0;
    if (available >= fft_size) frames = (available - fft_size) / hop + 1;
    frames = std::min(frames, kMaxFramesPerBlock);
    batch.hop = hop;
    batch.first = ring.samples.data() + ring.start;
    batch.count = frames;
    ring.start += frames * hop;
}
