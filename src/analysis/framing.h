#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Cuts overlapping FFT frames out of a running stream of sample blocks.

// Samples between the starts of two frames: N / overlap, with overlap 0 taken
// as 1, never below 1.
uint32_t frame_hop(uint32_t fft_size, uint32_t overlap);

// A bounded backlog: holds at most `kRingFrames` frames' worth of samples after
// each append, so a stalled consumer never makes it grow.
inline constexpr size_t kRingFrames = 8;
inline constexpr size_t kMaxFramesPerBlock = 64;

struct SampleRing {
    std::vector<float> samples;  // samples[start..] are live, oldest first
    size_t start = 0;
    size_t size() const { return samples.size() - start; }
};

// Frames of one block: views into the ring, valid until the ring's next
// append (copying every frame out would cost more than windowing it).
struct FrameBatch {
    uint32_t frame_size = 0;
    uint32_t hop = 0;
    size_t count = 0;
    const float* first = nullptr;
    std::span<const float> frame(size_t i) const { return {first + i * hop, frame_size}; }
};

// Appends the block; when the ring then holds more than 8 x N samples the
// oldest go, so that exactly the newest 8 x N remain.
void append_block(SampleRing& ring, std::span<const float> block, uint32_t fft_size);

// Cuts up to 64 frames of N samples, each `hop` samples after the previous one,
// dropping `hop` samples per frame. Samples that make no frame stay for the
// next block. The batch points into the ring until the next append.
void cut_frames(SampleRing& ring, uint32_t fft_size, uint32_t hop, FrameBatch& batch);
