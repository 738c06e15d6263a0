#pragma once

#include "state/shared_state.h"

// Thread body: measures the received blocks and publishes `levels` every 0.1 s of audio.
void loudness_thread(Receiver<SampleBlock> loudness_samples, SharedStatePtr shared,
                     uint32_t loudness_rate);
