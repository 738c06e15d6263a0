#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "core/result.h"
#include "state/shared_state.h"

// The HTTP transport around `handle_request`, on libmicrohttpd: one thread
// polls every connection (epoll), reads heads and bodies within limits and
// deadlines, so slow, idle or many clients hold nobody else back, and runs the
// router for one complete request at a time.
class WebServer {
  public:
    explicit WebServer(SharedStatePtr shared);
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Binds host:port (port 0 picks a free one) and starts serving; gives the
    // bound port or the system's error.
    Result<int> bind(const std::string& host, uint16_t port);

    // Blocks until stop(), then closes the listener and every connection.
    void run();

    // True while connections are accepted.
    bool running() const;

    // Makes run() end. Safe from any thread.
    void stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Thread body: serves the settings page and the JSON API with `server` on
// 0.0.0.0:port, one request at a time. Returns when the port cannot be opened
// or the server stops.
void web_server_thread(WebServer& server, uint16_t port);

// The settings server on a thread of its own while this lives. The end of
// scope stops the server and waits for its thread, so nothing the server
// answers with (the shared state, the log, the program's constant texts) is
// destroyed while it still answers.
class WebServerThread {
  public:
    WebServerThread(SharedStatePtr shared, uint16_t port);
    ~WebServerThread();
    WebServerThread(const WebServerThread&) = delete;
    WebServerThread& operator=(const WebServerThread&) = delete;

  private:
    WebServer server_;
    std::thread thread_;
};
