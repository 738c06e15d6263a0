/*
 * Keeps a process-wide, mutex-guarded ring of recent log lines. log_push bounds each line, folds a
 * repeat of the newest entry into its count, and evicts the oldest entries to stay within
 * kLogRingCapacity. It writes to standard error only outside the lock. log_snapshot copies the
 * entries with their counts written out.
 */
#include "core/log_ring.h"

#include <chrono>
#include <cstdio>
#include <deque>
#include <mutex>

namespace {

// Three bytes in UTF-8, which the cut in bounded_log_line reserves.
constexpr std::string_view kCutMark = "…";

struct StoredEntry {
    std::string line;
    uint64_t t = 0;
    uint64_t count = 1;  // how often the line came in a row
};

struct LogRing {
    std::mutex mutex;
    std::deque<StoredEntry> entries;
};

LogRing& ring() {
    static LogRing instance;  // created once, also under concurrent first use
    return instance;
}

uint64_t now_unix_seconds() {
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    // A clock set before the epoch gives 0 instead of wrapping around.
    return seconds < 0 ? 0 : static_cast<uint64_t>(seconds);
}

std::string with_count(const std::string& line, uint64_t count) {
    if (count == 1) return line;
    return line + " (" + std::to_string(count) + "×)";
}

// Counts 1, 10, 100 and so on are true; 20 reduces to 2 and is false.
bool is_power_of_ten(uint64_t value) {
    while (value >= 10 && value % 10 == 0) value /= 10;
    return value == 1;
}

}  // namespace

std::string bounded_log_line(std::string_view line, size_t most_bytes) {
    if (line.size() <= most_bytes) return std::string(line);
    // With 512 bytes the cut is at 509, so with the mark the line stays at 512.
    size_t cut = most_bytes > kCutMark.size() ? most_bytes - kCutMark.size() : 0;
    // Never inside a UTF-8 sequence: back to the first byte of the character.
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    std::string bounded(line.substr(0, cut));
    bounded += kCutMark;
    return bounded;
}

void log_push(std::string_view line) {
    std::string bounded = bounded_log_line(line);
    const uint64_t t = now_unix_seconds();
    uint64_t count = 1;
    {
        LogRing& log = ring();
        std::lock_guard lock(log.mutex);
        // Repeats are matched on the bounded text, so two long lines that differ only after the
        // cut count as one.
        if (!log.entries.empty() && log.entries.back().line == bounded) {
            StoredEntry& newest = log.entries.back();
            count = ++newest.count;
            newest.t = t;
        } else {
            while (log.entries.size() >= kLogRingCapacity) log.entries.pop_front();
            log.entries.push_back(StoredEntry{bounded, t, 1});
        }
    }
    // The first line (count 1) is printed, and repeats are printed only at 10, 100 and so on; the
    // write happens after the lock is released.
    if (!is_power_of_ten(count)) return;
    std::string text = with_count(bounded, count);
    text.push_back('\n');
    std::fwrite(text.data(), 1, text.size(), stderr);
}

std::vector<LogEntry> log_snapshot() {
    LogRing& log = ring();
    std::lock_guard lock(log.mutex);
    std::vector<LogEntry> entries;
    entries.reserve(log.entries.size());
    for (const StoredEntry& entry : log.entries) {
        entries.push_back(LogEntry{with_count(entry.line, entry.count), entry.t});
    }
    return entries;
}
