#include "main/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

// Set before the handlers are installed and never changed: the handler reads
// them on whichever thread the signal lands.
int stop_read_fd = -1;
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

}  // namespace

void install_stop_signals() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    stop_read_fd = fds[0];
    stop_write_fd = fds[1];
    ::setenv("QT_QPA_NO_SIGNAL_HANDLER", "1", 1);
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    // The thread the signal interrupts goes on with its system call.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

bool stop_requested() { return ending.load(); }

std::unique_ptr<QSocketNotifier> quit_on_stop_signal() {
    if (stop_read_fd < 0) return nullptr;
    auto watch = std::make_unique<QSocketNotifier>(stop_read_fd, QSocketNotifier::Read);
    QObject::connect(watch.get(), &QSocketNotifier::activated, [] { QCoreApplication::quit(); });
    return watch;
}

void end_cleanly(SharedState& shared) {
    // A save under way finishes first; the lock is never given back.
    shared.save_lock.lock();
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(0);
}
