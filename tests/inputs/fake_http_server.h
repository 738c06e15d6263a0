#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// What the fake server does with one connection after reading the request head.
struct FakeReply {
    std::string bytes;     // sent as they are, then the connection is closed
    bool endless = false;  // after `bytes`, keeps sending until the client gives up
    bool hang = false;     // sends nothing and keeps the connection open
};

using FakeResponder = std::function<FakeReply(const std::string& request)>;

// A one-connection-at-a-time HTTP server on 127.0.0.1 with an ephemeral port that
// records the raw bytes of every request it receives.
class FakeHttpServer {
  public:
    explicit FakeHttpServer(FakeResponder responder);
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    uint16_t port() const { return port_; }
    std::string url(const std::string& path = "") const;  // "http://127.0.0.1:{port}{path}"
    std::vector<std::string> requests() const;
    size_t connections() const { return connections_.load(); }

  private:
    void serve();
    void handle(int client);

    FakeResponder responder_;
    int listen_fd_ = -1;
    int wake_fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<size_t> connections_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

// "HTTP/1.0 {status} X\r\nContent-Type: application/json\r\n\r\n{body}"
FakeReply http_reply(int status, const std::string& body);

// The request target of a raw request ("/api/states/x" of "GET /api/states/x HTTP/1.0").
std::string request_target(const std::string& request);
