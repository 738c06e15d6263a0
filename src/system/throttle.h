#pragma once

#include <cstdint>
#include <optional>

#include "config/shared_state.h"

// The board's throttle bits (bit 0 under-voltage now, 1/2 capped/throttled now,
// 16..18 the same since boot), or nothing when no source answers.
std::optional<uint32_t> probe_throttle();

// Thread body: probes every 3 s and stores the bits. Never returns.
void throttle_monitor(SharedStatePtr shared, uint32_t first_value);
