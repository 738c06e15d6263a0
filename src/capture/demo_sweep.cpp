/*
 * Generates a synthetic test signal for the two sample channels a capture device would otherwise
 * fill. next_demo_blocks derives each block pair from the DemoSweep state, and demo_sweep_thread
 * loops on it, pacing sends until either receiver is gone.
 */
#include "capture/demo_sweep.h"

#include <chrono>
#include <cmath>
#include <thread>

DemoBlocks next_demo_blocks(DemoSweep& sweep) {
    // Phase advance per sample: at 100 Hz it is 100 × 2π / 48000 ≈ 0.0131 rad, so one 1024-sample
    // block holds about 2.1 cycles.
    const float step = sweep.frequency * DemoSweep::kTwoPi / DemoSweep::kRate;
    DemoBlocks blocks;
    blocks.fft.reserve(DemoSweep::kBlockSize);
    blocks.loudness.reserve(DemoSweep::kBlockSize);
    for (int i = 0; i < DemoSweep::kBlockSize; ++i) {
        float v = std::sin(sweep.phase);
        sweep.phase += step;
        if (sweep.phase > DemoSweep::kTwoPi) sweep.phase -= DemoSweep::kTwoPi;
        blocks.fft.push_back(0.5f * v);
        blocks.loudness.push_back(0.3f * v);
    }
    // The frequency changes only between blocks, and the direction flips on the block after a
    // bound is crossed, so the tone overshoots each bound by up to one 2 % step.
    if (sweep.rising) {
        sweep.frequency *= DemoSweep::kFactor;
        sweep.rising = sweep.frequency <= DemoSweep::kUpper;
    } else {
        sweep.frequency /= DemoSweep::kFactor;
        sweep.rising = sweep.frequency < DemoSweep::kLower;
    }
    return blocks;
}

void demo_sweep_thread(Sender<SampleBlock> fft_samples, Sender<SampleBlock> loudness_samples) {
    DemoSweep sweep;
    for (;;) {
        DemoBlocks blocks = next_demo_blocks(sweep);
        if (!fft_samples.send(std::move(blocks.fft))) return;
        if (!loudness_samples.send(std::move(blocks.loudness))) return;
        std::this_thread::sleep_for(std::chrono::nanoseconds(21'000'000));
    }
}
