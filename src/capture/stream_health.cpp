/*
 * Each setter stores its flag under the mutex before notifying. A waiter in wait_for therefore
 * cannot check its predicate between the store and the notify and miss the wake.
 */
#include "capture/stream_health.h"

void StreamHealth::report_loss() {
    {
        std::lock_guard lock(mutex_);
        lost_.store(true, std::memory_order_relaxed);
    }
    changed_.notify_all();
}

void StreamHealth::mark_delivering() {
    {
        std::lock_guard lock(mutex_);
        delivering_.store(true, std::memory_order_relaxed);
    }
    changed_.notify_all();
}

void StreamHealth::wait_for(std::chrono::nanoseconds period, Wake wake) const {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, period, [&] { return woken(wake); });
}
