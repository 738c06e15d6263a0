#include "core/log_ring.h"

#include <chrono>
#include <cstdio>
#include <deque>
#include <mutex>

namespace {

struct LogRing {
    std::mutex mutex;
    std::deque<LogEntry> entries;
};

LogRing& ring() {
    static LogRing instance;  // created once, also under concurrent first use
    return instance;
}

uint64_t now_unix_seconds() {
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    return seconds < 0 ? 0 : static_cast<uint64_t>(seconds);
}

}  // namespace

void log_push(std::string_view line) {
    std::string with_newline;
    with_newline.reserve(line.size() + 1);
    with_newline.append(line);
    with_newline.push_back('\n');
    std::fwrite(with_newline.data(), 1, with_newline.size(), stderr);

    uint64_t t = now_unix_seconds();
    LogRing& log = ring();
    std::lock_guard lock(log.mutex);
    while (log.entries.size() >= kLogRingCapacity) log.entries.pop_front();
    log.entries.push_back(LogEntry{std::string(line), t});
}

std::vector<LogEntry> log_snapshot() {
    LogRing& log = ring();
    std::lock_guard lock(log.mutex);
    return {log.entries.begin(), log.entries.end()};
}
