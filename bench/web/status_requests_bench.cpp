// Requests per second on GET /api/status, the request the settings page sends
// every 500 ms: from clients that each keep their connection (as browsers do)
// and from clients that open a new connection for every request. Each
// benchmark thread is one client; items_per_second is the rate of all clients
// together.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>

#include "config/config.h"
#include "core/file_descriptor.h"
#include "state/shared_state.h"
#include "web/web_server.h"

namespace {

// One server for the whole run, on a free port of 127.0.0.1.
class BenchServer {
  public:
    BenchServer()
        : shared_(std::make_shared<SharedState>("/nonexistent/kestrolux.json", Config{},
                                                std::vector<std::string>{})),
          server_(shared_) {
        Result<int> bound = server_.bind("127.0.0.1", 0);
        if (!bound) std::abort();
        port_ = bound.value();
        thread_ = std::thread([this] { server_.run(); });
        while (!server_.running()) std::this_thread::yield();
    }
    ~BenchServer() {
        server_.stop();
        thread_.join();
    }
    int port() const { return port_; }

  private:
    SharedStatePtr shared_;
    WebServer server_;
    std::thread thread_;
    int port_ = 0;
};

BenchServer& bench_server() {
    static BenchServer server;
    return server;
}

FileDescriptor connect_to(int port) {
    FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int yes = 1;
    setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        socket.reset();
    }
    return socket;
}

// Sends one request and reads its whole answer; false on any failure.
bool exchange(int fd, const std::string& request, std::string& buffer) {
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size())) {
        return false;
    }
    buffer.clear();
    size_t wanted = std::string::npos;
    char chunk[4096];
    while (wanted == std::string::npos || buffer.size() < wanted) {
        ssize_t got = recv(fd, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        buffer.append(chunk, static_cast<size_t>(got));
        size_t head_end = buffer.find("\r\n\r\n");
        if (wanted == std::string::npos && head_end != std::string::npos) {
            size_t at = buffer.find("Content-Length: ");
            if (at == std::string::npos || at > head_end) return false;
            wanted = head_end + 4 + std::stoul(buffer.substr(at + 16));
        }
    }
    return buffer.compare(0, 12, "HTTP/1.1 200") == 0;
}

void BM_StatusKeptConnection(benchmark::State& state) {
    const int port = bench_server().port();
    const std::string request = "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    FileDescriptor socket = connect_to(port);
    std::string buffer;
    for (auto _ : state) {
        if (!socket.valid() || !exchange(socket.get(), request, buffer)) {
            state.SkipWithError("request failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StatusKeptConnection)->Threads(1)->Threads(20)->UseRealTime();

void BM_StatusNewConnection(benchmark::State& state) {
    const int port = bench_server().port();
    const std::string request =
        "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    std::string buffer;
    for (auto _ : state) {
        FileDescriptor socket = connect_to(port);
        if (!socket.valid() || !exchange(socket.get(), request, buffer)) {
            state.SkipWithError("request failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StatusNewConnection)->Threads(20)->UseRealTime();

}  // namespace
