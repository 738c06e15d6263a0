#pragma once

#include <signal.h>

// A stop asked for from outside: SIGTERM from the service manager (systemctl
// stop, restart, shutdown), SIGINT from Ctrl+C. The first one is marked and
// makes a pipe readable, for the main thread to end the program cleanly; a
// second one while it ends ends it at once, as the signal does by default.
//
// The process may also replace itself by a fresh start (exec) on another
// thread. A stop must win over that: once one was asked for, the process is
// not replaced, and one asked for while it is being replaced ends it.

// Installs the handlers. Gives the pipe's read end, or -1 when no pipe could
// be made; the signals then keep their default action. Call once, before any
// other thread runs. No signal is blocked: threads and processes started later
// inherit nothing.
int install_stop_signal_handlers();

// Whether a stop was asked for.
bool stop_requested();

// SIGTERM and SIGINT at their default action while it lives, for the calling
// thread to replace the process: a stop that comes now ends the process, or
// the new image before it has its handlers, as the signal does by default. A
// stop that came before is seen, also one whose handler has not run yet: the
// process must then not be replaced. The handlers are put back at its end,
// for a replacement that failed or was not made.
class StopSignalsAtDefault {
  public:
    StopSignalsAtDefault();
    ~StopSignalsAtDefault();
    StopSignalsAtDefault(const StopSignalsAtDefault&) = delete;
    StopSignalsAtDefault& operator=(const StopSignalsAtDefault&) = delete;

    bool stop_was_requested() const { return stop_was_requested_; }

  private:
    struct sigaction term_action_ {};
    struct sigaction int_action_ {};
    bool stop_was_requested_ = false;
};
