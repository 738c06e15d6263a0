#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

// Reads one input-state document, the shape that status servers answer and that
// POST /api/inputs accepts, tried in this order:
//   {"inputs": [bool, ...]}   bit i from element i (first 32 elements), replaces the mask
//   {"mask": n}               n >= 0, its low 32 bits replace the mask
//   {"index": i, "active": b} bit i % 32 of `current` set when b is true, else cleared
// A member of the wrong kind lets the next shape be tried. Gives nothing when
// the value is not an object or matches none of the shapes.
std::optional<uint32_t> parse_input_mask(const nlohmann::json& value, uint32_t current);

// True exactly when a Home Assistant state document says "state": "on".
bool home_assistant_state_is_on(const nlohmann::json& value);
