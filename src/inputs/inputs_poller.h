#pragma once

#include "config/shared_state.h"

// Thread body: polls the input states at once, then 10 s after each poll. Never returns.
void inputs_poll_loop(SharedStatePtr shared);
