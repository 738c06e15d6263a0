#include "main/stop_signals.h"

#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

#include "system/stop_request.h"

namespace {

// Readable once a stop is asked for; set before any other thread runs.
int stop_read_fd = -1;

}  // namespace

void install_stop_signals() {
    stop_read_fd = install_stop_signal_handlers();
    if (stop_read_fd < 0) return;
    ::setenv("QT_QPA_NO_SIGNAL_HANDLER", "1", 1);
}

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
