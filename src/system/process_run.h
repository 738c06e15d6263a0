#pragma once

#include <signal.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "core/errno_text.h"
#include "core/result.h"

// Marks every descriptor above standard error close-on-exec, so that a command
// or a re-executed program image inherits none of our sockets and files.
void mark_inherited_fds_cloexec();

// Every signal at its default action and none blocked in the calling thread,
// as a fresh start has them, while it lives: a new program image keeps the
// ignored signals and the mask of the thread that replaces the process, and
// the thread that asks for a restart may block some (the web server's block
// SIGPIPE). The signals are put back at its end, for a replacement that failed.
class FreshStartSignals {
  public:
    FreshStartSignals();
    ~FreshStartSignals();
    FreshStartSignals(const FreshStartSignals&) = delete;
    FreshStartSignals& operator=(const FreshStartSignals&) = delete;

  private:
    std::array<struct sigaction, NSIG> actions_{};
    std::array<bool, NSIG> changed_{};
    sigset_t mask_{};
};

// The commands below start as a fresh start does, every signal at its default
// action and none blocked, whichever thread runs them.
//
// Runs a command (looked up on PATH) with the standard streams inherited and
// waits for it. Gives the wait status, or the error when it cannot be started.
Result<int> run_command_waiting(const std::vector<std::string>& argv);

struct CommandOutput {
    int wait_status = 0;
    std::string standard_output;
};

// Runs a command (looked up on PATH) with standard input and error on /dev/null
// and collects its standard output (at most `output_limit` bytes are kept, the
// rest is read and dropped). A command still running at the deadline is killed
// and reported as an error.
Result<CommandOutput> run_command_capturing(const std::vector<std::string>& argv,
                                            std::chrono::milliseconds timeout,
                                            size_t output_limit = 64 * 1024);

// "exit status: 3" or "signal: 9 (SIGKILL)".
std::string wait_status_text(int wait_status);
