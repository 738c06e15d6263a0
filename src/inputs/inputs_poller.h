#pragma once

#include <functional>

#include "state/shared_state.h"

// Thread body: polls the input states at once, then 10 s after each poll. Never returns.
void inputs_poll_loop(SharedStatePtr shared);

// The same loop with the pause between polls supplied by the caller; it returns
// once `pause` answers false.
void inputs_poll_loop(SharedStatePtr shared, const std::function<bool()>& pause);

// State the poller keeps from one poll to the next.
struct InputsPollerState {
    bool failing = false;  // one log line per run of failing polls
};

// One poll: stores a new mask and sets `inputs_valid`, or logs the first failure
// of a run. A failed poll keeps the last known mask.
void inputs_poll_once(SharedState& shared, InputsPollerState& state);
