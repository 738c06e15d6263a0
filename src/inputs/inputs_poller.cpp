/*
 * Polls the input states in a loop, publishes each new mask to the shared state, and logs a
 * failure only when a run of failures begins.
 */
#include "inputs/inputs_poller.h"

#include <chrono>
#include <thread>

#include "core/log_ring.h"
#include "inputs/input_poll.h"

namespace {
constexpr auto kPollPause = std::chrono::seconds(10);
}

void inputs_poll_once(SharedState& shared, InputsPollerState& state) {
    const InputPollSnapshot snapshot = take_input_poll_snapshot(shared);
    const uint32_t current = shared.input_mask.load(std::memory_order_relaxed);
    auto outcome = poll_input_states(snapshot, current);
    // With no source configured, the shared mask and its validity flag stay as they are.
    if (!outcome) return;

    if (outcome->ok()) {
        shared.input_mask.store(outcome->value(), std::memory_order_relaxed);
        shared.inputs_valid.store(true, std::memory_order_relaxed);
        state.failing = false;
        return;
    }
    // state.failing makes a run of failures log once; a success resets it, so the next failure is
    // logged again.
    if (!state.failing) {
        log_push("[inputs] Pull fehlgeschlagen: " + outcome->error().text);
        state.failing = true;
    }
}

void inputs_poll_loop(SharedStatePtr shared, const std::function<bool()>& pause) {
    InputsPollerState state;
    // The first poll runs at once, and the loop ends when pause returns false; the overload below
    // sleeps ten seconds and always returns true.
    do {
        inputs_poll_once(*shared, state);
    } while (pause());
}

void inputs_poll_loop(SharedStatePtr shared) {
    inputs_poll_loop(std::move(shared), [] {
        std::this_thread::sleep_for(kPollPause);
        return true;
    });
}
