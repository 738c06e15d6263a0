/*
 * Lets UI-thread callbacks reach the window and read guarded shared values, each read copied out
 * while its lock is held.
 */
#include "main/window_access.h"

#include <QThread>

#include "core/fatal.h"

AppWindow* reachable(const QPointer<AppWindow>& window) {
    if (window.isNull() || QThread::currentThread() != window->thread()) return nullptr;
    return window.data();
}

Config stored_config(SharedState& shared) {
    auto config = shared.config.lock();
    if (config.broken()) die_on_broken_lock("configuration");
    // The copy is made before the guard is destroyed, so the caller gets a value and holds no
    // lock.
    return *config;
}

std::vector<std::string> stored_device_names(SharedState& shared) {
    auto names = shared.device_names.lock();
    if (names.broken()) die_on_broken_lock("device names");
    return *names;
}
