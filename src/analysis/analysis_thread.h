#pragma once

#include "state/shared_state.h"

// Thread body: cuts FFT frames from the received blocks and paints spectrogram
// rows and the live FFT strip into the shared pixel buffers.
void analysis_thread(Receiver<SampleBlock> fft_samples, Config config, SharedStatePtr shared,
                     uint32_t fft_rate);
