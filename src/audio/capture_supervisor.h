#pragma once

#include <string>
#include <vector>

#include "config/shared_state.h"

// Names of the capture devices of the default host, in the layer's order; empty
// when listing fails.
std::vector<std::string> list_capture_device_names();

// Thread body: finds the configured devices, captures, reconnects. Sends the two
// sample rates once over `ready`. Never returns.
void audio_supervisor_thread(Config config, Sender<SampleBlock> fft_samples,
                             Sender<SampleBlock> loudness_samples, Sender<ReadyRates> ready,
                             SharedStatePtr shared);
