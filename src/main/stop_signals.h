#pragma once

#include <QSocketNotifier>
#include <memory>

#include "state/shared_state.h"

// A stop asked for from outside (system/stop_request.h) ends the program
// cleanly.

// Installs the handlers, and keeps Qt's framebuffer platform from putting its
// own in their place: Qt's ends the process with status 1, which a service
// manager records as a failure. Call once, before any other thread runs.
void install_stop_signals();

// A watch that quits the running event loop once a stop is asked for, also
// one asked for before it was made; nothing when the handlers are missing.
std::unique_ptr<QSocketNotifier> quit_on_stop_signal();

// Ends the process with status 0 once no save of the settings runs, and lets
// none start after it, so the file holds the last save whole. Whatever Qt
// holds (the terminal) must be given back before. The detached worker threads
// still run, so no static destructor runs.
[[noreturn]] void end_cleanly(SharedState& shared);
