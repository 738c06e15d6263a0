#pragma once

#include <exception>
#include <mutex>
#include <utility>

// A value behind its own mutex. A holder that leaves by an exception marks the
// value broken; later holders can ask `broken()` and decide whether to go on.
template <class T>
class Guarded {
  public:
    class Lock {
      public:
        Lock(Guarded& owner)
            : owner_(&owner),
              lock_(owner.mutex_),
              broken_(owner.broken_),
              exceptions_at_entry_(std::uncaught_exceptions()) {}
        ~Lock() {
            if (std::uncaught_exceptions() > exceptions_at_entry_) owner_->broken_ = true;
        }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

        T& operator*() { return owner_->value_; }
        T* operator->() { return &owner_->value_; }
        bool broken() const { return broken_; }

      private:
        Guarded* owner_;
        std::unique_lock<std::mutex> lock_;
        bool broken_;
        int exceptions_at_entry_;
    };

    Guarded() = default;
    explicit Guarded(T value) : value_(std::move(value)) {}

    Lock lock() { return Lock(*this); }

    // Copy of the value, taken under the lock.
    T copy() {
        auto held = lock();
        return *held;
    }

  private:
    std::mutex mutex_;
    T value_{};
    bool broken_ = false;
};
