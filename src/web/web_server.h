#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/result.h"
#include "state/shared_state.h"

// Thread body: serves the settings page and the JSON API on 0.0.0.0:port, one
// request at a time. Returns when the port cannot be opened or the server stops.
void web_server_thread(SharedStatePtr shared, uint16_t port);

// The HTTP transport around `handle_request`: binds, then serves until stopped.
// Every connection is read and answered on a thread of its own, within
// deadlines, so slow or idle clients hold nobody else back; the router runs for
// one request at a time.
class WebServer {
  public:
    explicit WebServer(SharedStatePtr shared);
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Binds host:port (port 0 picks a free one); gives the bound port or the
    // system's error.
    Result<int> bind(const std::string& host, uint16_t port);

    // Serves until stop(); returns when the listener is closed and every
    // connection has ended.
    void run();

    // True once run() accepts connections.
    bool running() const;

    // Closes the listener and the connections that wait; run() returns soon
    // after. Safe from any thread.
    void stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
