#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "main/logic/refresh_logic.h"
#include "main/logic/ring_copy.h"

namespace {

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
constexpr uint32_t kStripHeight = 240;

struct Frame {
    Frame() {
        ring.pixels = make_pixel_buffer(kWidth, kHeight);
        for (size_t i = 0; i < ring.pixels.bytes.size(); ++i) {
            ring.pixels.bytes[i] = static_cast<uint8_t>(i * 7);
        }
        ring.next_row = 417;
        strip = make_pixel_buffer(kWidth, kStripHeight);
        image.resize(static_cast<size_t>(kWidth) * kHeight);
        strip_image.resize(static_cast<size_t>(kWidth) * kStripHeight);
        levels.momentary = -18.3f;
        levels.short_term = -19.1f;
        levels.integrated = -21.7f;
        levels.true_peak_db = -1.2f;
        levels.dba = 61.4f;
        levels.long_term = -22.4f;
    }
    SpectrogramRing ring;
    PixelBuffer strip;
    std::vector<uint32_t> image;
    std::vector<uint32_t> strip_image;
    Levels levels;
    LevelSettings settings;
};

// The pixel work and the level formatting of one tick at full HD: the rows
// the analysis thread wrote since the last tick (3 at the defaults and 30 ticks
// a second) converted into the window's copy of the ring, the live strip, the
// texts.
void BM_RefreshTick1080p(benchmark::State& state) {
    Frame frame;
    RingMirror mirror = mirror_for(frame.ring);
    update_ring_mirror(frame.ring, mirror, frame.image.data(), kWidth);
    for (auto _ : state) {
        frame.ring.next_row = (frame.ring.next_row + 3) % kHeight;
        frame.ring.rows_written += 3;
        update_ring_mirror(frame.ring, mirror, frame.image.data(), kWidth);
        copy_buffer_rgb32(frame.strip, frame.strip_image.data(), kWidth);
        LevelTexts texts = level_texts(frame.levels, frame.settings);
        LevelBars bars = level_bars(frame.levels, frame.settings);
        uint32_t colour = long_term_rgb(frame.levels.long_term, -23, 1, 4);
        benchmark::DoNotOptimize(texts);
        benchmark::DoNotOptimize(bars);
        benchmark::DoNotOptimize(colour);
        benchmark::DoNotOptimize(frame.image.data());
        benchmark::ClobberMemory();
    }
    const double bytes = (static_cast<double>(kWidth) * (3 + kStripHeight)) * 4;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_RefreshTick1080p)->Unit(benchmark::kMicrosecond);

// The floor: a plain copy of as many bytes as the tick writes.
void BM_MemcpyFloor1080p(benchmark::State& state) {
    const size_t bytes = static_cast<size_t>(kWidth) * (3 + kStripHeight) * 4;
    std::vector<uint8_t> source(bytes, 1), destination(bytes);
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), bytes);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_MemcpyFloor1080p)->Unit(benchmark::kMicrosecond);

}  // namespace
