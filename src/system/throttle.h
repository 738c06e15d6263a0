#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "state/shared_state.h"

// Where the throttle flags come from; tests point these at stubs.
struct ThrottleSources {
    std::string command = "vcgencmd";
    std::filesystem::path hwmon_dir = "/sys/class/hwmon";
    // The firmware tool can hang on a wedged mailbox; the first probe runs on the
    // main thread at start-up and must not hold it for long.
    std::chrono::milliseconds command_timeout{5000};
};

// The board's throttle bits (bit 0 under-voltage now, 1/2 capped/throttled now,
// 16..18 the same since boot), or nothing when no source answers.
std::optional<uint32_t> probe_throttle();
std::optional<uint32_t> probe_throttle(const ThrottleSources& sources);

// The flag word of a "throttled=0x50005" answer of the firmware tool.
std::optional<uint32_t> parse_throttled_answer(std::string_view answer);

// Bit 0 from the under-voltage alarm of the "rpi_volt" hardware monitor.
std::optional<uint32_t> probe_hwmon_undervoltage(const std::filesystem::path& hwmon_dir);

// One monitor cycle after the probe: keeps the last known word when the probe
// gave nothing, stores it and gives it back for the next cycle.
uint32_t store_throttle_probe(SharedState& shared, uint32_t last, std::optional<uint32_t> probed);

// Thread body: probes every 3 s and stores the bits. Never returns.
void throttle_monitor(SharedStatePtr shared, uint32_t first_value);
