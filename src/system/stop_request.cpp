#include "system/stop_request.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

// Set before the handlers are installed and never changed: the handler reads
// it on whichever thread the signal lands.
int stop_write_fd = -1;
std::atomic<bool> ending{false};
static_assert(std::atomic<bool>::is_always_lock_free,
              "the signal handler's flag must be lock-free");

// Only async-signal-safe calls: it may interrupt any thread anywhere.
void on_stop_signal(int signal_number) {
    if (ending.exchange(true)) {
        // Blocked while its handler runs, the signal raised again ends the
        // process as soon as the handler returns.
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        ::sigaction(signal_number, &fallback, nullptr);
        ::raise(signal_number);
        return;
    }
    const int saved_errno = errno;
    const char byte = 0;
    // The byte stays unread until the end: the pipe cannot fill up.
    (void)!::write(stop_write_fd, &byte, 1);
    errno = saved_errno;
}

// The kernel puts a handler installed with SA_RESETHAND back to the default
// action as it takes the signal from the queue, before the handler runs.
bool taken_by_handler(const struct sigaction& action) {
    return stop_write_fd >= 0 && action.sa_handler == SIG_DFL;
}

}  // namespace

int install_stop_signal_handlers() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    stop_write_fd = fds[1];
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    // The thread the signal interrupts goes on with its system call. The reset
    // marks a stop the moment a thread takes the signal, which a replacement
    // of the process sees (StopSignalsAtDefault); a second one of the same
    // kind ends the process at once.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    return fds[0];
}

bool stop_requested() { return ending.load(); }

StopSignalsAtDefault::StopSignalsAtDefault() {
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    // Each exchange is one step for the kernel: a signal is either taken by
    // the handler before it, which leaves the default action behind, or comes
    // after it and takes the default action itself.
    ::sigaction(SIGTERM, &default_action, &term_action_);
    ::sigaction(SIGINT, &default_action, &int_action_);
    stop_was_requested_ =
        ending.load() || taken_by_handler(term_action_) || taken_by_handler(int_action_);
}

StopSignalsAtDefault::~StopSignalsAtDefault() {
    const int error = errno;
    ::sigaction(SIGTERM, &term_action_, nullptr);
    ::sigaction(SIGINT, &int_action_, nullptr);
    errno = error;
}
