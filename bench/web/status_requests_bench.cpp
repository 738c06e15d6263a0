// Requests per second on GET /api/status, the request the settings page sends
// every 500 ms, from 1, 20 and 100 clients: clients that keep their connection
// (as browsers do) and clients that open a new connection for every request.
// Each benchmark thread is one client with a loopback address of its own;
// items_per_second is the rate of all clients together. The same rows run
// against a plain libmicrohttpd server that answers the same bytes, so the
// cost of the settings server's own work shows as the ratio of the two. The
// last pair measures one client's new connections while another address opens
// connection after connection (median and worst time of one request).

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "config/config.h"
#include "core/file_descriptor.h"
#include "plain_server.h"
#include "state/shared_state.h"
#include "web/request_router.h"
#include "web/web_server.h"

namespace {

SharedStatePtr bench_state() {
    static SharedStatePtr shared = std::make_shared<SharedState>(
        "/nonexistent/kestrolux.json", Config{}, std::vector<std::string>{});
    return shared;
}

// The settings server for the whole run, on a free port of 127.0.0.1.
class ProjectServer {
  public:
    ProjectServer() : server_(bench_state()) {
        Result<int> bound = server_.bind("127.0.0.1", 0);
        if (!bound) std::abort();
        port_ = bound.value();
        thread_ = std::thread([this] { server_.run(); });
        while (!server_.running()) std::this_thread::yield();
    }
    ~ProjectServer() {
        server_.stop();
        thread_.join();
    }
    int port() const { return port_; }

  private:
    WebServer server_;
    std::thread thread_;
    int port_ = 0;
};

int project_port() {
    static ProjectServer server;
    return server.port();
}

int plain_port() {
    WebRequest request;
    request.method = "GET";
    request.target = "/api/status";
    request.host = "127.0.0.1";
    static PlainServer server(handle_request(*bench_state(), request).body);
    return server.port();
}

// Connects from 127.0.0.<2 + client>, so that no client address reaches the
// per-address limit of the settings server.
FileDescriptor connect_to(int port, int client) {
    FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int yes = 1;
    setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    // Let connect pick the source port: it only needs the whole address pair
    // to be new and may take over a port whose connection here waits out
    // TIME_WAIT. A port picked at bind must be unused on that address, and
    // after a second of new connections the kernel's search for one costs more
    // than the request being measured.
    setsockopt(socket.get(), IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &yes, sizeof yes);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    source.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 2 + static_cast<uint32_t>(client));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(socket.get(), reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
        connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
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

void kept_connection(benchmark::State& state, int port) {
    const std::string request = "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    FileDescriptor socket = connect_to(port, state.thread_index());
    std::string buffer;
    for (auto _ : state) {
        if (!socket.valid() || !exchange(socket.get(), request, buffer)) {
            state.SkipWithError("request failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void new_connection(benchmark::State& state, int port) {
    const std::string request =
        "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    std::string buffer;
    for (auto _ : state) {
        FileDescriptor socket = connect_to(port, state.thread_index());
        if (!socket.valid() || !exchange(socket.get(), request, buffer)) {
            state.SkipWithError("request failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// Opens connections from 127.0.1.1 as fast as it can, 1000 at a time, then
// drops them and starts over, while the benchmark runs.
class Flood {
  public:
    explicit Flood(int port)
        : thread_([this, port] {
              std::vector<FileDescriptor> held;
              while (!stop_) {
                  if (held.size() == 1000) held.clear();
                  FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
                  sockaddr_in source{};
                  source.sin_family = AF_INET;
                  source.sin_addr.s_addr = htonl(0x7f000101);
                  sockaddr_in address{};
                  address.sin_family = AF_INET;
                  address.sin_port = htons(static_cast<uint16_t>(port));
                  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                  if (bind(socket.get(), reinterpret_cast<sockaddr*>(&source), sizeof source) ==
                          0 &&
                      connect(socket.get(), reinterpret_cast<sockaddr*>(&address),
                              sizeof address) == 0) {
                      held.push_back(std::move(socket));
                  }
              }
          }) {}
    ~Flood() {
        stop_ = true;
        thread_.join();
    }

  private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// New connections of one client while another address floods the server;
// reports the median and the worst time of one request.
void new_connection_during_flood(benchmark::State& state, int port) {
    Flood flood(port);
    const std::string request =
        "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    std::string buffer;
    std::vector<double> took;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        FileDescriptor socket = connect_to(port, state.thread_index());
        if (!socket.valid() || !exchange(socket.get(), request, buffer)) {
            state.SkipWithError("request failed");
            break;
        }
        took.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
    }
    if (took.empty()) return;
    std::sort(took.begin(), took.end());
    state.counters["median_us"] = took[took.size() / 2];
    state.counters["worst_us"] = took.back();
    state.SetItemsProcessed(state.iterations());
}

void BM_KeptConnection_Project(benchmark::State& state) { kept_connection(state, project_port()); }
void BM_KeptConnection_PlainMhd(benchmark::State& state) { kept_connection(state, plain_port()); }
void BM_NewConnection_Project(benchmark::State& state) { new_connection(state, project_port()); }
void BM_NewConnection_PlainMhd(benchmark::State& state) { new_connection(state, plain_port()); }

void BM_NewConnectionDuringFlood_Project(benchmark::State& state) {
    new_connection_during_flood(state, project_port());
}
void BM_NewConnectionDuringFlood_PlainMhd(benchmark::State& state) {
    new_connection_during_flood(state, plain_port());
}

BENCHMARK(BM_KeptConnection_Project)->Threads(1)->Threads(20)->Threads(100)->UseRealTime();
BENCHMARK(BM_KeptConnection_PlainMhd)->Threads(1)->Threads(20)->Threads(100)->UseRealTime();
BENCHMARK(BM_NewConnection_Project)->Threads(1)->Threads(20)->Threads(100)->UseRealTime();
BENCHMARK(BM_NewConnection_PlainMhd)->Threads(1)->Threads(20)->Threads(100)->UseRealTime();

BENCHMARK(BM_NewConnectionDuringFlood_Project)->Iterations(2000)->UseRealTime();
BENCHMARK(BM_NewConnectionDuringFlood_PlainMhd)->Iterations(2000)->UseRealTime();

}  // namespace
