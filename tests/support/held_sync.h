#pragma once

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "wait_until.h"

// An fsync that waits until the test lets it go, as a slow SD card does. Only
// the first call waits. The end of scope lets it go in any case, and so does
// the sync itself after twice the longest wait of a test: a test that fails
// early never leaves a save hanging in another thread (whose future it may be
// waiting for before this object's end), and a lock held across the sync shows
// as the test's own wait running out first.
class HeldSync {
  public:
    HeldSync() = default;
    ~HeldSync() { release(); }
    HeldSync(const HeldSync&) = delete;
    HeldSync& operator=(const HeldSync&) = delete;

    // The sync for a shared state's `file_sync`.
    std::function<int(int)> function() const {
        return [state = state_](int fd) {
            std::unique_lock lock(state->mutex);
            if (!state->entered) {
                state->entered = true;
                state->changed.notify_all();
                state->changed.wait_for(lock, 2 * kWaitBound, [&] { return state->released; });
            }
            lock.unlock();
            return ::fsync(fd);
        };
    }

    // True once a save waits in the sync, at the latest after `timeout`.
    bool wait_entered(std::chrono::milliseconds timeout) {
        std::unique_lock lock(state_->mutex);
        return state_->changed.wait_for(lock, timeout, [&] { return state_->entered; });
    }

    bool entered() const {
        std::lock_guard lock(state_->mutex);
        return state_->entered;
    }

    void release() {
        std::lock_guard lock(state_->mutex);
        state_->released = true;
        state_->changed.notify_all();
    }

  private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false;
        bool released = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};
