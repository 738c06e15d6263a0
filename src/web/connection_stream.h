#pragma once

#include <httplib.h>

#include <chrono>
#include <string>
#include <string_view>

// One client connection as the HTTP library reads and writes it. Reads give up
// at the deadline of the request being read, so a client that sends its
// request a byte at a time cannot hold the connection; writes give up when the
// client takes nothing for `write_stall`. The first system error is kept for
// the log. The head of an answer is held back and goes out together with the
// body in one write.
class ConnectionStream final : public httplib::Stream {
  public:
    using Clock = std::chrono::steady_clock;

    ConnectionStream(int fd, std::chrono::milliseconds write_stall);

    // Waits until the next request begins (bytes already read count). False
    // when the connection is closed, broken or silent until `idle_until`.
    bool wait_for_request(Clock::time_point idle_until);

    // Reads for the request that begins now fail after `deadline` or once
    // `most_bytes` have been read, so that neither time nor memory is spent
    // without end on one request.
    void begin_request(Clock::time_point deadline, size_t most_bytes);

    // The next write is an answer's head; its status line names `version`
    // ("HTTP/1.0" or "HTTP/1.1") instead of the library's fixed one.
    void expect_head(std::string_view version);

    // Sends a held-back head (an answer without body, or to HEAD).
    void flush();

    // Ends a healthy connection: says so to the client, then reads and drops
    // what it still sends until it closes too or `until` passes. Closing with
    // unread data would reset the connection and could destroy the answer
    // before the client has read it.
    void close_gently(Clock::time_point until);

    bool read_timed_out() const { return read_timed_out_; }
    // Error number of the failed write, 0 while every write succeeded.
    int write_error() const { return write_error_; }
    // A read or write failed or hit its deadline: the connection is done.
    bool broken() const { return read_failed_ || read_timed_out_ || write_error_ != 0; }

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return fd_; }

  private:
    // Waits for `events` until `until`; false on time-out.
    bool wait(short events, Clock::time_point until) const;
    // Reads what has arrived into the buffer; false on time-out, error or end.
    bool fill(Clock::time_point until);
    bool send_all(const char* data, size_t size);

    int fd_;
    std::chrono::milliseconds write_stall_;
    Clock::time_point deadline_;
    size_t bytes_left_ = 0;
    std::string buffer_;
    size_t buffer_pos_ = 0;
    std::string held_head_;
    std::string head_version_;
    bool head_expected_ = false;
    bool read_failed_ = false;
    bool read_timed_out_ = false;
    int write_error_ = 0;
};

// The client address of a connected socket as text; empty when unknown.
std::string peer_address(int fd);
