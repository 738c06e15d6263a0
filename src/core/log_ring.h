#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct LogEntry {
    std::string line;
    uint64_t t = 0;  // whole seconds since the Unix epoch
};

inline constexpr size_t kLogRingCapacity = 200;

// Writes the line to standard error, then keeps it in the process-wide ring of
// the last 200 lines. Never fails towards the caller.
void log_push(std::string_view line);

// All entries, oldest first.
std::vector<LogEntry> log_snapshot();
