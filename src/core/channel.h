#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

// First-in first-out channel between threads. Senders can be copied; the
// receiver learns when every sender is gone. A capacity of 0 means unbounded
// (sends never block); a bounded channel refuses a send when it is full.
template <class T>
struct ChannelCore {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> queue;
    size_t senders = 0;
    bool receiver_alive = true;
    size_t capacity = 0;
};

template <class T>
class Sender {
  public:
    Sender() = default;
    explicit Sender(std::shared_ptr<ChannelCore<T>> core) : core_(std::move(core)) { attach(); }
    Sender(const Sender& other) : core_(other.core_) { attach(); }
    Sender(Sender&& other) noexcept : core_(std::move(other.core_)) {}
    Sender& operator=(Sender other) {
        std::swap(core_, other.core_);
        return *this;
    }
    ~Sender() { detach(); }

    // False when the receiver is gone (or a bounded channel is full); the value is dropped.
    bool send(T value) const {
        if (!core_) return false;
        {
            std::lock_guard lock(core_->mutex);
            if (!core_->receiver_alive) return false;
            if (core_->capacity != 0 && core_->queue.size() >= core_->capacity) return false;
            core_->queue.push_back(std::move(value));
        }
        core_->ready.notify_one();
        return true;
    }

    bool connected() const { return core_ != nullptr; }

  private:
    void attach() {
        if (!core_) return;
        std::lock_guard lock(core_->mutex);
        ++core_->senders;
    }
    void detach() {
        if (!core_) return;
        auto core = std::move(core_);
        {
            std::lock_guard lock(core->mutex);
            --core->senders;
        }
        core->ready.notify_all();
    }

    std::shared_ptr<ChannelCore<T>> core_;
};

enum class RecvStatus { received, timed_out, disconnected };

template <class T>
class Receiver {
  public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<ChannelCore<T>> core) : core_(std::move(core)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        close();
        core_ = std::move(other.core_);
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { close(); }

    // Blocks until a value arrives; nothing once every sender is gone and the queue is empty.
    std::optional<T> recv() {
        std::unique_lock lock(core_->mutex);
        core_->ready.wait(lock, [&] { return !core_->queue.empty() || core_->senders == 0; });
        return pop_locked();
    }

    // Waits at most `timeout`.
    RecvStatus recv_for(std::chrono::milliseconds timeout, T& out) {
        std::unique_lock lock(core_->mutex);
        bool ready = core_->ready.wait_for(
            lock, timeout, [&] { return !core_->queue.empty() || core_->senders == 0; });
        if (!ready) return RecvStatus::timed_out;
        auto value = pop_locked();
        if (!value) return RecvStatus::disconnected;
        out = std::move(*value);
        return RecvStatus::received;
    }

    // A value if one is waiting, without blocking.
    std::optional<T> try_recv() {
        std::lock_guard lock(core_->mutex);
        return pop_locked();
    }

    // How many values are queued right now.
    size_t pending() {
        std::lock_guard lock(core_->mutex);
        return core_->queue.size();
    }

    // Ends the receiving side: later sends fail and queued values are dropped.
    void close() {
        if (!core_) return;
        auto core = std::move(core_);
        std::deque<T> dropped;
        {
            std::lock_guard lock(core->mutex);
            core->receiver_alive = false;
            dropped.swap(core->queue);
        }
    }

  private:
    std::optional<T> pop_locked() {
        if (core_->queue.empty()) return std::nullopt;
        T value = std::move(core_->queue.front());
        core_->queue.pop_front();
        return value;
    }

    std::shared_ptr<ChannelCore<T>> core_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(size_t capacity = 0) {
    auto core = std::make_shared<ChannelCore<T>>();
    core->capacity = capacity;
    return {Sender<T>(core), Receiver<T>(core)};
}
