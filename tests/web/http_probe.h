#pragma once

#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

// A parsed HTTP answer as it came over the wire.
struct ProbeAnswer {
    int status = 0;           // 0: no answer (connection closed or timed out first)
    std::string status_line;  // "HTTP/1.1 200 OK"
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // Every value of the named header (case-insensitive name).
    std::vector<std::string> values(const std::string& name) const;
    std::string header(const std::string& name) const;
};

// A client connection to 127.0.0.1:port from a loopback address of choice,
// closed at the end of scope. Bytes are sent exactly as given, so targets,
// methods and framing can be anything. `receive_buffer` (bytes), when given,
// makes a client that can take only that much at a time.
class ProbeConnection {
  public:
    explicit ProbeConnection(int port, const std::string& from = "127.0.0.1",
                             int timeout_seconds = 5, int receive_buffer = 0);
    ~ProbeConnection();
    ProbeConnection(ProbeConnection&& other) noexcept;
    ProbeConnection(const ProbeConnection&) = delete;
    ProbeConnection& operator=(const ProbeConnection&) = delete;
    ProbeConnection& operator=(ProbeConnection&&) = delete;

    // Sends what the server takes (it may answer and close before taking all).
    void send(const std::string& bytes);

    // Reads one answer; the bytes after it stay for the next call.
    ProbeAnswer read_answer();

    // Sends `next_request` and reads: true when the server ends the connection
    // without answering it, as it must after an answer that said "close". No
    // time bound is needed: a connection that stayed would answer.
    bool ends_without_answering(const std::string& next_request);

    // True when something arrives (or the connection ends) before `timeout`.
    bool readable(std::chrono::milliseconds timeout);

    // True when the server closes (or resets) the connection before `timeout`
    // (at once when it has; `timeout` 0 only looks);
    // what it still sends is read and dropped.
    bool closed_by_server(std::chrono::milliseconds timeout);

    // Closes with a reset instead of an orderly end.
    void reset();

    int fd() const { return fd_; }

  private:
    int fd_ = -1;
    std::string pending_;
};

// Sends raw request bytes to 127.0.0.1:port and reads one answer.
ProbeAnswer send_raw(int port, const std::string& request_bytes, int timeout_seconds = 5);

// A well-formed request with "Connection: close".
std::string request_text(const std::string& method, const std::string& target,
                         const std::string& body = "",
                         const std::vector<std::pair<std::string, std::string>>& extra = {});
