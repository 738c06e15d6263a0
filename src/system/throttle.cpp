#include "system/throttle.h"

// Placeholder until the throttle monitor lands.
std::optional<uint32_t> probe_throttle() { return std::nullopt; }

void throttle_monitor(SharedStatePtr, uint32_t) {}
