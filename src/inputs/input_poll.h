#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "core/result.h"
#include "state/shared_state.h"

// What one poll needs of the configuration, copied at its start so that no lock
// is held during the requests.
struct InputPollSnapshot {
    std::string ha_url;
    std::string ha_token;
    std::string inputs_url;
    std::vector<InputLedCfg> input_leds;
};

InputPollSnapshot take_input_poll_snapshot(SharedState& shared);

// Asks Home Assistant for every tile's entity when `ha_url` is set, else the
// generic status URL. Gives nothing when neither is configured, otherwise the
// new mask or the failure text. `current_mask` matters only for the generic
// {"index", "active"} shape.
std::optional<Result<uint32_t>> poll_input_states(const InputPollSnapshot& snapshot,
                                                  uint32_t current_mask);

// Entity ids go into the request path unencoded, so only the characters Home
// Assistant uses are let through: ASCII letters, digits, "_", "." and "-".
bool is_valid_entity_id(const std::string& entity);
