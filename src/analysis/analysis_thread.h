#pragma once

#include "state/shared_state.h"

// Gives the shared pictures the view's size (black, spectrogram restarting at
// row 0) when they differ; false when a lock was left broken.
bool fit_pictures(SharedState& shared, const ViewGeometry& geometry);

// Thread body: cuts FFT frames from the received blocks and paints spectrogram
// rows and the live FFT strip into the shared pixel buffers.
void analysis_thread(Receiver<SampleBlock> fft_samples, Config config, SharedStatePtr shared,
                     uint32_t fft_rate);
