/*
 * A socket-backed stream for one HTTP connection. Reads are buffered in 4 KiB chunks and limited
 * by a per-request deadline and byte budget. The first write after expect_head is held so its
 * status version can be rewritten and joined with the body into one send. The expected order is
 * wait_for_request, begin_request, reads, expect_head, writes, flush, and finally close_gently.
 * read_failed_, read_timed_out_ and write_error_ stay set once set, so every later call fails at
 * once.
 */
#include "web/connection_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr size_t kReadChunk = 4096;
// Heads with a body up to this size go out in one write.
constexpr size_t kJoinedWriteLimit = 64 * 1024;
constexpr std::string_view kLibraryStatusVersion = "HTTP/1.1 ";

// Rounding up makes a remaining 0.3 ms wait 1 ms instead of spinning with 0. The 60 s cap keeps
// the value within int; wait then loops until the real deadline.
int milliseconds_until(std::chrono::steady_clock::time_point until) {
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return 0;
    return static_cast<int>(std::min<int64_t>(left.count(), 60'000));
}

// For any other address family, ip becomes empty and port is left untouched.
void address_and_port(const sockaddr_storage& address, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        port = ntohs(v4.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        port = ntohs(v6.sin6_port);
    }
    ip = text;
}

}  // namespace

ConnectionStream::ConnectionStream(int fd, std::chrono::milliseconds write_stall)
    : fd_(fd), write_stall_(write_stall), deadline_(Clock::now()) {}

bool ConnectionStream::wait(short events, Clock::time_point until) const {
    for (;;) {
        pollfd entry{fd_, events, 0};
        int ready = ::poll(&entry, 1, milliseconds_until(until));
        if (ready > 0) return true;
        // A poll that returns before the deadline is retried with the time that is left.
        if (ready == 0) {
            if (Clock::now() >= until) return false;
            continue;  // poll rounds down to whole milliseconds
        }
        if (errno != EINTR) return true;  // let the read or write report the error
    }
}

// Resets the buffer to one chunk and drops anything still unread, so callers call it only once the
// buffer is used up. A timeout clears the buffer without marking failure, so a later call may try
// again. A zero-length recv or a hard error marks the read side failed.
bool ConnectionStream::fill(Clock::time_point until) {
    buffer_.resize(kReadChunk);
    buffer_pos_ = 0;
    for (;;) {
        if (!wait(POLLIN, until)) {
            buffer_.clear();
            return false;
        }
        ssize_t got = ::recv(fd_, buffer_.data(), buffer_.size(), MSG_DONTWAIT);
        if (got > 0) {
            buffer_.resize(static_cast<size_t>(got));
            return true;
        }
        // MSG_DONTWAIT keeps a spurious readiness from blocking; such a wakeup goes back to poll.
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
        buffer_.clear();
        read_failed_ = true;  // the client closed or the connection broke
        return false;
    }
}

// Bytes already buffered, such as a pipelined request, count as a request at once. The idle
// deadline is separate from the request deadline set later.
bool ConnectionStream::wait_for_request(Clock::time_point idle_until) {
    if (buffer_pos_ < buffer_.size()) return true;
    return !read_failed_ && fill(idle_until);
}

// Must be called before each request's reads; most_bytes is the budget for the whole request, head
// included.
void ConnectionStream::begin_request(Clock::time_point deadline, size_t most_bytes) {
    deadline_ = deadline;
    bytes_left_ = most_bytes;
}

bool ConnectionStream::is_readable() const {
    // Waits against the request deadline that begin_request set.
    return buffer_pos_ < buffer_.size() || wait(POLLIN, deadline_);
}

bool ConnectionStream::is_writable() const {
    // True also when poll reports an error, so the write that follows can surface it.
    return write_error_ == 0 && wait(POLLOUT, Clock::now() + write_stall_);
}

// Returns 0 once the client has closed or the connection broke, and -1 on timeout or an exhausted
// budget. After the first 0 or timeout, every later call returns -1.
ssize_t ConnectionStream::read(char* ptr, size_t size) {
    if (buffer_pos_ >= buffer_.size()) {
        if (read_failed_ || read_timed_out_) return -1;
        if (!fill(deadline_)) {
            if (read_failed_) return 0;
            read_timed_out_ = true;
            return -1;
        }
    }
    // A count of 0 here means the request's byte budget is spent.
    size_t count = std::min({size, buffer_.size() - buffer_pos_, bytes_left_});
    if (count == 0) {
        read_failed_ = true;  // more than any request may send
        return -1;
    }
    std::memcpy(ptr, buffer_.data() + buffer_pos_, count);
    buffer_pos_ += count;
    bytes_left_ -= count;
    return static_cast<ssize_t>(count);
}

// Example: "HTTP/1.0" has the 8 characters of "HTTP/1.1", so a held "HTTP/1.1 200 OK" becomes
// "HTTP/1.0 200 OK". A version of any other length leaves the head as it is.
void ConnectionStream::expect_head(std::string_view version) {
    head_expected_ = true;
    head_version_ = std::string(version);
}

ssize_t ConnectionStream::write(const char* ptr, size_t size) {
    if (write_error_ != 0) return -1;
    if (head_expected_) {
        head_expected_ = false;
        // The head is only held, but it is reported as fully written so the library goes on to the
        // body.
        held_head_.assign(ptr, size);
        // The library writes every status line as HTTP/1.1; the client hears
        // the version it asked in.
        if (std::string_view(held_head_).starts_with(kLibraryStatusVersion) &&
            head_version_.size() + 1 == kLibraryStatusVersion.size()) {
            held_head_.replace(0, head_version_.size(), head_version_);
        }
        return static_cast<ssize_t>(size);
    }
    bool sent = true;
    if (!held_head_.empty()) {
        // A head and body of at most 64 KiB together go out in one send; larger ones are sent as
        // the head and then the body.
        if (held_head_.size() + size <= kJoinedWriteLimit) {
            held_head_.append(ptr, size);
            sent = send_all(held_head_.data(), held_head_.size());
            held_head_.clear();
            // Reports the body's size, which is what the caller asked to write.
            return sent ? static_cast<ssize_t>(size) : -1;
        }
        sent = send_all(held_head_.data(), held_head_.size());
        held_head_.clear();
    }
    // When sending the head failed, the body is not attempted.
    sent = sent && send_all(ptr, size);
    return sent ? static_cast<ssize_t>(size) : -1;
}

// Sends a head that no body followed. Clearing the expectation keeps a later write from being
// taken as a head.
void ConnectionStream::flush() {
    head_expected_ = false;
    if (held_head_.empty() || write_error_ != 0) return;
    send_all(held_head_.data(), held_head_.size());
    held_head_.clear();
}

void ConnectionStream::close_gently(Clock::time_point until) {
    if (broken()) return;
    ::shutdown(fd_, SHUT_WR);
    constexpr size_t kMostDropped = 256 * 1024;
    size_t dropped = 0;
    while (dropped < kMostDropped && fill(until)) dropped += buffer_.size();
    buffer_.clear();
    buffer_pos_ = 0;
}

// Loops until everything is sent or an error is recorded; the saved errno makes every later write
// fail at once. MSG_NOSIGNAL keeps SIGPIPE from being raised, and a send that returns zero is
// recorded as EPIPE.
bool ConnectionStream::send_all(const char* data, size_t size) {
    while (size > 0 && write_error_ == 0) {
        ssize_t sent = ::send(fd_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent > 0) {
            data += sent;
            size -= static_cast<size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The client takes nothing: give up after the stall time.
            if (!wait(POLLOUT, Clock::now() + write_stall_)) write_error_ = ETIMEDOUT;
            continue;
        }
        write_error_ = sent < 0 ? errno : EPIPE;
    }
    return write_error_ == 0;
}

// When getpeername fails, ip and port keep whatever values the caller passed in.
void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        address_and_port(address, ip, port);
    }
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        address_and_port(address, ip, port);
    }
}

// Gives empty text when getpeername fails or the address family is neither IPv4 nor IPv6; the port
// is discarded.
std::string peer_address(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    std::string ip;
    int port = 0;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        address_and_port(address, ip, port);
    }
    return ip;
}
