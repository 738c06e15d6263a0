#pragma once

#include <functional>
#include <thread>

// Starts a worker thread. A thread that cannot be started ends the process at
// once with "failed to spawn thread" and the system's error.
std::thread spawn_thread(std::function<void()> body);

// Starts a detached worker thread, as spawn_thread does.
void spawn_detached(std::function<void()> body);
