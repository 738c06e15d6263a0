#pragma once

#include <cstdint>

#include "state/shared_state.h"
#include "system/mixer.h"

// The card the web API works on: the stored `alsa_card` when it is 0 or more,
// else the first listed card, else -1. A stored card that has gone is kept, so
// that the API reports the failure instead of silently using another card.
int32_t selected_alsa_card(SharedState& shared, MixerBackend& mixer);
