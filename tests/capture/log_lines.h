#pragma once

#include <chrono>
#include <string>
#include <vector>

// Log lines pushed after a marker line that this object writes when made, so a
// test sees only its own lines in the process-wide ring.
class LogSince {
  public:
    LogSince();
    std::vector<std::string> lines() const;
    // The lines that start with "[audio]".
    std::vector<std::string> audio_lines() const;
    // Those without the overrun reports that a busy machine adds wherever the
    // reader was held up longer than a card's buffer.
    std::vector<std::string> audio_lines_besides_overruns() const;
    bool has(const std::string& line) const;
    // Waits until `line` appears; false after `timeout`.
    bool wait_for(const std::string& line, std::chrono::milliseconds timeout) const;

  private:
    std::string marker_;
};
