#include "web/web_server.h"

#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/ascii_text.h"
#include "core/file_descriptor.h"
#include "core/log_ring.h"
#include "core/log_safe_text.h"
#include "system/process_run.h"
#include "web/connection_stream.h"
#include "web/connection_table.h"
#include "web/http_date.h"
#include "web/json_responses.h"
#include "web/request_router.h"

namespace {

using httplib::Request;
using httplib::Response;
using HandlerResponse = httplib::Server::HandlerResponse;
using Clock = std::chrono::steady_clock;

constexpr const char* kServerName = "Kestrolux";

// How long a connection may stay silent before its first and between requests.
constexpr std::chrono::seconds kIdleLife{5};
// How long one request, head and body, may take to arrive from its first byte.
constexpr std::chrono::seconds kRequestDeadline{5};
// The most one request may send, head and body: a body route's largest body
// with room for chunk framing, and a head far beyond what any client sends.
// Without it a client could fill the memory with header lines.
constexpr size_t kMostRequestBytes = 2 * kMaxRequestBody + 32 * 1024;
// How long a client may take nothing of its answer before it is given up.
constexpr std::chrono::seconds kWriteStall{5};
// How long a closing client may still send before its connection is closed.
constexpr std::chrono::seconds kCloseLinger{2};
// A browser opens about six connections; a whole household fits in the total.
constexpr ConnectionTable::Limits kConnectionLimits{128, 32};
// The library listens with a backlog of 5; a page load or a burst of clients
// would then see dropped connection attempts, retried only after a second.
constexpr int kListenBacklog = 128;

// What the handlers decided about the request being served on this thread.
struct Exchange {
    ConnectionStream* stream = nullptr;
    ConnectionTable::Id connection = 0;
    bool answered_by_router = false;  // false: the library refused the request itself
    bool close_after = false;         // the request left bytes on the wire
    bool keep_alive = false;          // the connection carries the next request
    std::string method;
    std::string target;
};

// The library calls the handlers on the thread that reads the request, so this
// tells each of them which exchange they belong to.
thread_local Exchange* current_exchange = nullptr;

WebRequest web_request_of(const Request& req) {
    WebRequest request;
    request.method = req.method;
    request.target = req.target;
    request.host = req.get_header_value("Host");
    if (req.has_header("Origin")) request.origin = req.get_header_value("Origin");
    return request;
}

bool has_chunked_body(const Request& req) {
    return ascii_lower(req.get_header_value("Transfer-Encoding")) == "chunked";
}

bool carries_body(const Request& req) {
    if (req.has_header("Transfer-Encoding")) return true;
    const std::string length = req.get_header_value("Content-Length");
    return !length.empty() && length != "0";
}

// Content-Length as a number; nothing when it is not plain decimal digits.
std::optional<uint64_t> content_length_of(const std::string& text) {
    if (text.empty() || text.size() > 19) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return value;
}

// HTTP/1.1 keeps the connection unless the client says "close"; HTTP/1.0 only
// when it asks for "keep-alive". Tokens are case-insensitive and may be listed.
bool client_keeps_connection(const Request& req) {
    bool close = false;
    bool keep_alive = false;
    const size_t count = req.get_header_value_count("Connection");
    for (size_t i = 0; i < count; ++i) {
        const std::string value = ascii_lower(req.get_header_value("Connection", i));
        size_t start = 0;
        while (start <= value.size()) {
            size_t comma = value.find(',', start);
            if (comma == std::string::npos) comma = value.size();
            const std::string token(
                trim_ascii_space(std::string_view(value).substr(start, comma - start)));
            close |= token == "close";
            keep_alive |= token == "keep-alive";
            start = comma + 1;
        }
    }
    if (close) return false;
    if (req.version == "HTTP/1.1") return true;
    return req.version == "HTTP/1.0" && keep_alive;
}

// Hands the answer to the library: exactly one Content-Type, the body as is.
void send_response(Response& res, WebResponse answer) {
    res.status = answer.status;
    std::string content_type;
    for (auto& [name, value] : answer.headers) {
        if (ascii_lower(name) == "content-type") {
            content_type = value;
        } else {
            res.set_header(name, value);
        }
    }
    res.body = std::move(answer.body);
    if (!content_type.empty()) res.set_header("Content-Type", content_type);
}

// Accepted sockets are handed over at once (process_and_close_socket starts the
// connection's thread), so the accept loop never waits for a client.
class HandOverQueue final : public httplib::TaskQueue {
  public:
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override {}
};

}  // namespace

struct WebServer::Impl final : httplib::Server {
    explicit Impl(SharedStatePtr state) : shared(std::move(state)) {}

    SharedStatePtr shared;
    std::mutex route_mutex;  // one request at a time through the router
    ConnectionTable connections{kConnectionLimits};

    WebResponse route(const WebRequest& request) {
        std::lock_guard lock(route_mutex);
        return handle_request(*shared, request);
    }

    // The request is complete: from now on its connection is not pushed out.
    void answer(Response& res, const WebRequest& request) {
        connections.set_serving(current_exchange->connection);
        send_response(res, route(request));
    }

    // An answer for a request whose body stays unread: the rest of it is still
    // on the wire, so the connection must not carry another request.
    static void refuse(Response& res, WebResponse answer) {
        current_exchange->close_after = true;
        send_response(res, std::move(answer));
    }

    // Runs before the library reads any body: decides on the raw target.
    HandlerResponse pre_route(const Request& req, Response& res) {
        current_exchange->answered_by_router = true;
        WebRequest request = web_request_of(req);
        if (!route_reads_body(request.method, request.target)) {
            if (carries_body(req)) current_exchange->close_after = true;
            answer(res, request);
            return HandlerResponse::Handled;
        }
        const std::string encoding = ascii_lower(req.get_header_value("Content-Encoding"));
        if (!encoding.empty() && encoding != "identity") {
            refuse(res, json_error(415, "Content-Encoding nicht unterstützt"));
            return HandlerResponse::Handled;
        }
        if (req.has_header("Transfer-Encoding")) {
            if (has_chunked_body(req)) return HandlerResponse::Unhandled;
            refuse(res, json_error(501, "Transfer-Encoding nicht unterstützt"));
            return HandlerResponse::Handled;
        }
        if (!req.has_header("Content-Length")) {
            // Without a length the library would wait for the client to close.
            answer(res, request);
            return HandlerResponse::Handled;
        }
        auto length = content_length_of(req.get_header_value("Content-Length"));
        if (!length) {
            refuse(res, json_bad_request(error_json("Anfrage lesen: ungültige Content-Length")));
            return HandlerResponse::Handled;
        }
        if (*length > kMaxRequestBody) {
            refuse(res, json_error(413, "Anfrage zu groß"));
            return HandlerResponse::Handled;
        }
        return HandlerResponse::Unhandled;
    }

    // The body routes: the body is read here, counted while it arrives.
    void read_and_route(const Request& req, Response& res, const httplib::ContentReader& reader) {
        WebRequest request = web_request_of(req);
        bool too_large = false;
        bool complete = reader([&](const char* data, size_t size) {
            if (request.body.size() + size > kMaxRequestBody) {
                too_large = true;
                return false;
            }
            request.body.append(data, size);
            return true;
        });
        if (too_large) {
            refuse(res, json_error(413, "Anfrage zu groß"));
            return;
        }
        if (!complete) {
            refuse(res, json_bad_request(error_json("Anfrage lesen: Inhalt unvollständig")));
            return;
        }
        answer(res, request);
    }

    // Runs on every answer, the library's own refusals included, after the
    // library added its headers and before the head is written.
    void finish_answer(const Request& req, Response& res) {
        if (!res.has_header("Date")) res.set_header("Date", http_date(std::time(nullptr)));
        if (!res.has_header("Server")) res.set_header("Server", kServerName);
        Exchange* exchange = current_exchange;
        if (exchange == nullptr) return;
        ConnectionStream& stream = *exchange->stream;
        if (stream.read_timed_out() && res.status == 400) res.status = 408;
        const bool keep = exchange->answered_by_router && !exchange->close_after &&
                          !stream.read_timed_out() && client_keeps_connection(req);
        // The library says "close" or "Keep-Alive" by rules of its own; these
        // say once what the connection really does next.
        res.headers.erase("Connection");
        res.headers.erase("Keep-Alive");
        if (keep) {
            if (req.version == "HTTP/1.0") res.set_header("Connection", "keep-alive");
            res.set_header("Keep-Alive", "timeout=" + std::to_string(kIdleLife.count()));
        } else {
            res.set_header("Connection", "close");
        }
        exchange->keep_alive = keep;
        exchange->method = req.method;
        exchange->target = req.target;
        stream.expect_head(req.version == "HTTP/1.0" ? "HTTP/1.0" : "HTTP/1.1");
    }

    void configure() {
        // SO_REUSEADDR only: the library's default SO_REUSEPORT would let a
        // second instance share the port instead of failing to start.
        set_socket_options([](socket_t sock) {
            int yes = 1;
            setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        });
        // The library takes ownership of the queue it asks for.
        new_task_queue = [] { return new HandOverQueue; };
        set_payload_max_length(kMaxRequestBody);
        set_pre_routing_handler(
            [this](const Request& req, Response& res) { return pre_route(req, res); });
        // pre_route lets through only the body routes of the route table.
        Post(".*", [this](const Request& req, Response& res, const httplib::ContentReader& reader) {
            read_and_route(req, res, reader);
        });
        set_post_routing_handler(
            [this](const Request& req, Response& res) { finish_answer(req, res); });
        // By default the library would put the exception text into a header.
        set_exception_handler([](const Request&, Response& res, std::exception_ptr) {
            res = Response{};
            res.status = 500;
        });
    }

    void widen_backlog() { ::listen(svr_sock_, kListenBacklog); }

    // Called by the library's accept loop for each new connection.
    bool process_and_close_socket(socket_t sock) override {
        FileDescriptor socket(sock);
        std::optional<ConnectionTable::Id> id = connections.admit(sock, peer_address(sock));
        if (!id) return false;
        try {
            std::thread([this, fd = sock, id = *id] { serve_connection(fd, id); }).detach();
            socket.release();
        } catch (const std::system_error&) {
            connections.remove(*id);
            return false;
        }
        return true;
    }

    // The thread of one connection: its requests one after the other.
    void serve_connection(int fd, ConnectionTable::Id id) {
        FileDescriptor socket(fd);
        // Answers never wait for the client's delayed acknowledgement.
        int yes = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        ConnectionStream stream(fd, kWriteStall);
        while (stream.wait_for_request(Clock::now() + kIdleLife)) {
            stream.begin_request(Clock::now() + kRequestDeadline, kMostRequestBytes);
            Exchange exchange;
            exchange.stream = &stream;
            exchange.connection = id;
            current_exchange = &exchange;
            bool closed_by_library_rules = false;  // the exchange decides instead
            process_request(stream, false, closed_by_library_rules, nullptr);
            current_exchange = nullptr;
            stream.flush();
            if (stream.write_error() != 0 && !exchange.method.empty()) {
                log_push("[web] Antwort für " + log_safe_text(exchange.method) + " " +
                         log_safe_text(exchange.target) +
                         " fehlgeschlagen: " + errno_text(stream.write_error()));
            }
            if (!exchange.keep_alive || stream.broken()) break;
            connections.set_waiting(id);
        }
        connections.set_waiting(id);  // lingering, it may be pushed out again
        stream.close_gently(Clock::now() + kCloseLinger);
        connections.remove(id);
    }
};

WebServer::WebServer(SharedStatePtr shared) : impl_(std::make_unique<Impl>(std::move(shared))) {
    impl_->configure();
}

WebServer::~WebServer() { stop(); }

Result<int> WebServer::bind(const std::string& host, uint16_t port) {
    errno = 0;
    int bound = -1;
    if (port == 0) {
        bound = impl_->bind_to_any_port(host);
    } else if (impl_->bind_to_port(host, port)) {
        bound = port;
    }
    if (bound > 0) {
        impl_->widen_backlog();
        return bound;
    }
    // The library reports only failure; the bind's own errno is still there.
    int error = errno;
    return Error{error != 0 ? std::strerror(error) : "Adresse nicht verfügbar"};
}

void WebServer::run() {
    impl_->listen_after_bind();
    impl_->connections.stop();
    impl_->connections.wait_until_empty();
}

bool WebServer::running() const { return impl_->is_running(); }

void WebServer::stop() {
    impl_->connections.stop();
    impl_->httplib::Server::stop();
}

void web_server_thread(SharedStatePtr shared, uint16_t port) {
    WebServer server(std::move(shared));
    Result<int> bound = server.bind("0.0.0.0", port);
    if (!bound) {
        log_push("[web] Konnte Port " + std::to_string(port) +
                 " nicht öffnen: " + bound.error().text);
        return;
    }
    log_push("[web] Konfigurations-UI erreichbar auf http://<ip>:" + std::to_string(port));
    server.run();
    log_push("[web] Server-Schleife beendet.");
}
