#include "core/thread_spawn.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

void spawn_detached(std::function<void()> body) {
    try {
        std::thread(std::move(body)).detach();
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "failed to spawn thread: %s\n", error.what());
        std::fflush(stderr);
        std::_Exit(101);
    }
}
