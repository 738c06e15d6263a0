#pragma once

#include <functional>

// Starts a detached worker thread. A thread that cannot be started ends the
// process at once with "failed to spawn thread" and the system's error.
void spawn_detached(std::function<void()> body);
