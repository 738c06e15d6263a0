#pragma once

#include "config/shared_state.h"

// Thread body: a synthetic sweep at 48000 Hz in 1024-sample blocks every 21 ms.
void demo_sweep_thread(Sender<SampleBlock> fft_samples, Sender<SampleBlock> loudness_samples);
