#include "analysis/loudness_thread.h"

// Placeholder until the loudness meter lands.
void loudness_thread(Receiver<SampleBlock>, SharedStatePtr, uint32_t) {}
