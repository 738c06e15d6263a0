#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// Starting the real program in whole-program tests and reading its log.

// A port that was free a moment ago, outside the kernel's ephemeral range.
int free_loopback_port();

// The environment additions every started program gets: a temporary HOME that
// also serves as runtime directory, the given Qt platform and the software
// scene graph.
std::vector<std::string> program_environment(const std::string& home, const std::string& platform);

// A child process running `binary`, its standard error collected through a
// pipe and standard output thrown away. Killed and reaped at the end of scope
// unless it has ended before.
class RunningProgram {
  public:
    using Clock = std::chrono::steady_clock;

    // `environment` entries ("NAME=value") are added to this process's
    // environment; `inherited_fds` stay open in the child at the same numbers.
    RunningProgram(const std::string& binary, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment,
                   const std::vector<int>& inherited_fds = {});
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    // Reads standard error until `text` turns up at or after offset `from`, the
    // program closes it, or `deadline` passes. Gives the offset just past the
    // text, or nothing.
    std::optional<size_t> read_until(const std::string& text, Clock::time_point deadline,
                                     size_t from = 0);
    // Reads standard error until the program closes it or `deadline` passes.
    void read_until_closed(Clock::time_point deadline);
    bool output_closed() const { return output_closed_; }

    // The wait status once the program has ended, waiting for that until `deadline`.
    std::optional<int> wait_exit(Clock::time_point deadline);
    // Kills the program if it still runs and reaps it.
    void kill();
    // Stops the program for `pause` and lets it go on, as a busy machine's
    // scheduler holds a process.
    void hold_for(std::chrono::milliseconds pause);
    // Holds it for `shortest` to `longest` every 100 to 600 ms until `until`,
    // as a board under full load does; how many times.
    int hold_now_and_then(Clock::time_point until,
                          std::chrono::milliseconds shortest = std::chrono::milliseconds(20),
                          std::chrono::milliseconds longest = std::chrono::milliseconds(200));

    const std::string& standard_error() const { return standard_error_; }
    pid_t pid() const { return pid_; }

  private:
    // Reads what is there, waiting at most until `deadline`; false once nothing more can come.
    bool read_some(Clock::time_point deadline);

    pid_t pid_ = -1;
    int error_fd_ = -1;
    bool output_closed_ = false;
    std::optional<int> wait_status_;
    std::string standard_error_;
};
