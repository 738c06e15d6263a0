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
// The longest line kept, in bytes: room for any line of the program, while a
// client's text quoted in a line cannot make the log large.
inline constexpr size_t kLogLineMostBytes = 512;

// Writes the line to standard error, then keeps it in the process-wide ring of
// the last 200 lines. Never fails towards the caller. A line longer than
// kLogLineMostBytes is cut at a character boundary and ends in "…". A line
// equal to the newest one is counted on that entry instead of stored again
// (shown as "<line> (<n>×)", its time the newest), and reaches standard error
// again only at the 10th, 100th, ... repetition, so one fault repeated without
// end cannot push every other line out.
void log_push(std::string_view line);

// All entries, oldest first.
std::vector<LogEntry> log_snapshot();

// `line` cut to at most `most_bytes` bytes, "…" included, at a character
// boundary; unchanged when it fits.
std::string bounded_log_line(std::string_view line, size_t most_bytes = kLogLineMostBytes);
