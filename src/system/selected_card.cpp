#include "system/selected_card.h"

int32_t selected_alsa_card(SharedState& shared, MixerBackend& mixer) {
    int32_t stored;
    {
        // Read all the same when a holder failed: an integer cannot be half-written.
        auto config = shared.config.lock();
        stored = config->alsa_card;
    }
    if (stored >= 0) return stored;
    auto numbers = mixer.card_numbers();
    return numbers.empty() ? -1 : numbers.front();
}
