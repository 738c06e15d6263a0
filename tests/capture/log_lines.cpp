/*
 * Scopes the shared log to one test: each LogSince pushes a numbered marker when it is made, and
 * every query takes a fresh snapshot and keeps only the entries after that marker.
 */
#include "log_lines.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "core/log_ring.h"

LogSince::LogSince() {
    // The shared counter gives every marker a distinct number, so one object never matches another
    // object's marker.
    static std::atomic<int> counter{0};
    marker_ = "[test] marker " + std::to_string(++counter);
    log_push(marker_);
}

std::vector<std::string> LogSince::lines() const {
    std::vector<LogEntry> entries = log_snapshot();
    // The search starts from the newest end; it.base() is the entry just after the marker, so the
    // marker itself is left out. If the marker is not in the snapshot, nothing is returned.
    auto it = std::find_if(entries.rbegin(), entries.rend(),
                           [&](const LogEntry& e) { return e.line == marker_; });
    std::vector<std::string> result;
    if (it == entries.rend()) return result;
    for (auto forward = it.base(); forward != entries.end(); ++forward) {
        result.push_back(forward->line);
    }
    return result;
}

std::vector<std::string> LogSince::audio_lines() const {
    std::vector<std::string> result;
    for (std::string& line : lines()) {
        if (line.rfind("[audio]", 0) == 0) result.push_back(std::move(line));
    }
    return result;
}

std::vector<std::string> LogSince::audio_lines_besides_overruns() const {
    const std::string overrun = "[audio] Stream-Fehler: A buffer underrun or overrun occurred.";
    std::vector<std::string> result = audio_lines();
    std::erase_if(result, [&](const std::string& line) { return line.rfind(overrun, 0) == 0; });
    return result;
}

bool LogSince::has(const std::string& line) const {
    auto all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
}

bool LogSince::wait_for(const std::string& line, std::chrono::milliseconds timeout) const {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // Polls with a new snapshot every 5 ms.
    while (!has(line)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
