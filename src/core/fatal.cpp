/*
 * Both write one "fatal:" line to standard error, then abort the process without cleanup.
 */
#include "core/fatal.h"

#include <cstdio>
#include <cstdlib>

void die_on_broken_lock(const char* what) {
    std::fprintf(stderr, "fatal: the %s lock was left broken\n", what);
    std::abort();
}

void die_on_broken_invariant(const char* what) {
    std::fprintf(stderr, "fatal: %s\n", what);
    std::abort();
}
