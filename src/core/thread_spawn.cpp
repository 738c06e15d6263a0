/*
 * Starts worker threads and ends the process with a message when the system refuses to start one.
 */
#include "core/thread_spawn.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

std::thread spawn_thread(std::function<void()> body) {
    try {
        return std::thread(std::move(body));
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "failed to spawn thread: %s\n", error.what());
        std::fflush(stderr);
        // _Exit skips atexit handlers and static destructors, so stderr is flushed by hand first.
        std::_Exit(101);
    }
}

void spawn_detached(std::function<void()> body) { spawn_thread(std::move(body)).detach(); }
