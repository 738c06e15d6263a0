#include "web/web_server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <regex>

#include "config/log_ring.h"
#include "web/http_date.h"
#include "web/json_responses.h"
#include "web/log_safe_text.h"
#include "web/request_router.h"

namespace {

using httplib::Request;
using httplib::Response;
using HandlerResponse = httplib::Server::HandlerResponse;

constexpr const char* kServerName = "Kestrolux";

std::string lower_ascii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

WebRequest web_request_of(const Request& req) {
    WebRequest request;
    request.method = req.method;
    request.target = req.target;
    request.host = req.get_header_value("Host");
    if (req.has_header("Origin")) request.origin = req.get_header_value("Origin");
    return request;
}

bool has_chunked_body(const Request& req) {
    return lower_ascii(req.get_header_value("Transfer-Encoding")) == "chunked";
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

// An answer for a body we will not read: the rest of it is still on the wire,
// so the connection must not carry another request.
void close_after(Response& res) { res.set_header("Connection", "close"); }

// Hands the answer to the library. The body goes through a content provider so
// that a failed send is noticed and logged.
void send_response(Response& res, WebResponse answer, const WebRequest& request) {
    res.status = answer.status;
    std::string content_type;
    for (auto& [name, value] : answer.headers) {
        if (lower_ascii(name) == "content-type") {
            content_type = value;
        } else {
            res.set_header(name, value);
        }
    }
    if (answer.body.empty()) {
        if (!content_type.empty()) res.set_header("Content-Type", content_type);
        return;
    }
    struct Delivery {
        std::string body;
        bool attempted = false;  // the library does not send bodies for HEAD
    };
    auto delivery = std::make_shared<Delivery>();
    delivery->body = std::move(answer.body);
    const size_t length = delivery->body.size();
    res.set_content_provider(
        length, content_type,
        [delivery](size_t offset, size_t count, httplib::DataSink& sink) {
            delivery->attempted = true;
            return sink.write(delivery->body.data() + offset, count);
        },
        [delivery, method = request.method, target = request.target](bool success) {
            if (!success && delivery->attempted) {
                log_push("[web] Antwort für " + log_safe_text(method) + " " +
                         log_safe_text(target) + " fehlgeschlagen: Verbindung abgebrochen");
            }
        });
}

}  // namespace

struct WebServer::Impl {
    explicit Impl(SharedStatePtr state) : shared(std::move(state)) {}

    SharedStatePtr shared;
    httplib::Server server;
    std::mutex route_mutex;  // one request at a time through the router

    WebResponse route(const WebRequest& request) {
        std::lock_guard lock(route_mutex);
        return handle_request(*shared, request);
    }

    // Runs before the library reads any body: decides on the raw target.
    HandlerResponse pre_route(const Request& req, Response& res) {
        WebRequest request = web_request_of(req);
        if (!route_reads_body(request.method, request.target)) {
            if (carries_body(req)) close_after(res);
            send_response(res, route(request), request);
            return HandlerResponse::Handled;
        }
        const std::string encoding = lower_ascii(req.get_header_value("Content-Encoding"));
        if (!encoding.empty() && encoding != "identity") {
            close_after(res);
            send_response(res, json_error(415, "Content-Encoding nicht unterstützt"), request);
            return HandlerResponse::Handled;
        }
        if (req.has_header("Transfer-Encoding")) {
            if (has_chunked_body(req)) return HandlerResponse::Unhandled;
            close_after(res);
            send_response(res, json_error(501, "Transfer-Encoding nicht unterstützt"), request);
            return HandlerResponse::Handled;
        }
        if (!req.has_header("Content-Length")) {
            // Without a length the library would wait for the client to close.
            send_response(res, route(request), request);
            return HandlerResponse::Handled;
        }
        auto length = content_length_of(req.get_header_value("Content-Length"));
        if (!length) {
            close_after(res);
            send_response(res,
                          json_bad_request(error_json("Anfrage lesen: ungültige Content-Length")),
                          request);
            return HandlerResponse::Handled;
        }
        if (*length > kMaxRequestBody) {
            close_after(res);
            send_response(res, json_error(413, "Anfrage zu groß"), request);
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
            close_after(res);
            send_response(res, json_error(413, "Anfrage zu groß"), request);
            return;
        }
        if (!complete) {
            close_after(res);
            send_response(res, json_bad_request(error_json("Anfrage lesen: Inhalt unvollständig")),
                          request);
            return;
        }
        send_response(res, route(request), request);
    }

    void configure() {
        // SO_REUSEADDR only: the library's default SO_REUSEPORT would let a
        // second instance share the port instead of failing to start.
        server.set_socket_options([](socket_t sock) {
            int yes = 1;
            setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        });
        server.set_payload_max_length(kMaxRequestBody);
        server.set_pre_routing_handler(
            [this](const Request& req, Response& res) { return pre_route(req, res); });
        for (const char* target :
             {"/api/config", "/api/inputs", "/api/alsa/set", "/api/alsa/card"}) {
            server.Post(target, [this](const Request& req, Response& res,
                                       const httplib::ContentReader& reader) {
                read_and_route(req, res, reader);
            });
        }
        server.set_post_routing_handler([](const Request&, Response& res) {
            if (!res.has_header("Date")) res.set_header("Date", http_date(std::time(nullptr)));
            if (!res.has_header("Server")) res.set_header("Server", kServerName);
        });
        // By default the library would put the exception text into a header.
        server.set_exception_handler([](const Request&, Response& res, std::exception_ptr) {
            res = Response{};
            res.status = 500;
        });
    }
};

WebServer::WebServer(SharedStatePtr shared) : impl_(std::make_unique<Impl>(std::move(shared))) {
    impl_->configure();
}

WebServer::~WebServer() { stop(); }

Result<int> WebServer::bind(const std::string& host, uint16_t port) {
    errno = 0;
    if (port == 0) {
        int bound = impl_->server.bind_to_any_port(host);
        if (bound > 0) return bound;
    } else if (impl_->server.bind_to_port(host, port)) {
        return static_cast<int>(port);
    }
    // The library reports only failure; the bind's own errno is still there.
    int error = errno;
    return Error{error != 0 ? std::strerror(error) : "Adresse nicht verfügbar"};
}

void WebServer::run() { impl_->server.listen_after_bind(); }

bool WebServer::running() const { return impl_->server.is_running(); }

void WebServer::stop() { impl_->server.stop(); }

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
