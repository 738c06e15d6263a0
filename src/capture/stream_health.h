#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

// What the streams of one build tell the supervisor: a device loss (the
// `stream_lost` flag) and whether audio has arrived yet. Shared by the
// supervisor and the callbacks of the build's streams.
class StreamHealth {
  public:
    // `quiet`: the supervisor retries after a loss or while waiting, so the
    // loss of a stream that never delivered is one more failed attempt and not
    // logged, like the errors of opening it.
    explicit StreamHealth(bool quiet = false) : quiet_(quiet) {}

    void report_loss();
    // Called with every captured buffer; only the first one costs more than a load.
    void report_audio() {
        if (!delivering_.load(std::memory_order_relaxed)) mark_delivering();
    }

    bool lost() const { return lost_.load(std::memory_order_relaxed); }
    bool delivering() const { return delivering_.load(std::memory_order_relaxed); }
    bool quiet() const { return quiet_; }

    // What ends a wait early: a loss, or also the first audio.
    enum class Wake { on_loss, on_loss_or_audio };
    bool woken(Wake wake) const {
        return lost() || (wake == Wake::on_loss_or_audio && delivering());
    }
    // Waits up to `period`, or until `woken(wake)`.
    void wait_for(std::chrono::nanoseconds period, Wake wake) const;

  private:
    void mark_delivering();

    const bool quiet_;
    std::atomic<bool> lost_{false};
    std::atomic<bool> delivering_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
};

using StreamHealthPtr = std::shared_ptr<StreamHealth>;
