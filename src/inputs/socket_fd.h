/*
 * Wraps one descriptor with move-only ownership: a moved-from object holds -1, so only one owner
 * ever closes it, and reset or destruction closes a non-negative descriptor and leaves -1 behind.
 */
#pragma once

#include <unistd.h>

#include <utility>

// Owns one socket descriptor and closes it on every path.
class SocketFd {
  public:
    SocketFd() = default;
    explicit SocketFd(int fd) : fd_(fd) {}
    ~SocketFd() { reset(); }
    SocketFd(SocketFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    SocketFd& operator=(SocketFd&& other) noexcept {
        // Without this check a self-move would close the descriptor and then keep its stale
        // number.
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    SocketFd(const SocketFd&) = delete;
    SocketFd& operator=(const SocketFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
};
