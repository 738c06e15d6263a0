#pragma once

#include "state/shared_state.h"

// Thread body: a synthetic sweep at 48000 Hz in 1024-sample blocks every 21 ms.
void demo_sweep_thread(Sender<SampleBlock> fft_samples, Sender<SampleBlock> loudness_samples);

// The sweep signal itself: a sine that glides from 100 Hz up by 2 % per block
// past 12 kHz and back down below 100 Hz, without end.
struct DemoSweep {
    static constexpr int kBlockSize = 1024;
    static constexpr float kRate = 48000.0f;
    static constexpr float kTwoPi = 6.2831855f;
    static constexpr float kLower = 100.0f;
    static constexpr float kUpper = 12000.0f;
    static constexpr float kFactor = 1.02f;

    float frequency = kLower;  // of the next block
    float phase = 0.0f;        // of the next sample, 0..2π
    bool rising = true;
};

struct DemoBlocks {
    SampleBlock fft;       // 0.5 × the sine
    SampleBlock loudness;  // 0.3 × the sine
};

// The next pair of blocks; advances the phase and the frequency.
DemoBlocks next_demo_blocks(DemoSweep& sweep);
