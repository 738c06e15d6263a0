#include "inputs/inputs_poller.h"

// Placeholder until the poller lands.
void inputs_poll_loop(SharedStatePtr) {}
