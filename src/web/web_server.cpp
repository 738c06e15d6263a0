#include "web/web_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <unordered_map>

#include "core/errno_text.h"
#include "core/file_descriptor.h"
#include "core/log_ring.h"
#include "core/log_safe_text.h"
#include "core/thread_spawn.h"
#include "web/connection_watch.h"
#include "web/http_date.h"
#include "web/json_responses.h"
#include "web/listen_socket.h"
#include "web/mhd_handles.h"
#include "web/mhd_options.h"
#include "web/request_head.h"
#include "web/request_router.h"

namespace {

// Each step of a connection gets the same time as silence does, so a client
// that sends or takes a byte now and then is held no longer than a silent one.
constexpr ConnectionWatch::Limits kWatchLimits{
    .total = kMaxConnections,
    .per_address = kMaxConnectionsPerAddress,
    // From the connection's start, or its last answer, to the request line.
    .unfinished_time = std::chrono::seconds(kSilenceSeconds),
    // From the request line to the whole request, head and body.
    .request_time = std::chrono::seconds(kSilenceSeconds),
    // From an answer being queued to its last byte taken by the client.
    .answer_time = std::chrono::seconds(kSilenceSeconds),
};

// The refusal a request gets when it is not complete in time. Written by the
// watch straight to the socket: the library has no answer of its own for a
// request whose head it is still reading.
std::string request_timeout_answer() {
    return "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Length: 0\r\nDate: " +
           http_date(std::time(nullptr)) + "\r\nServer: " + kServerName + "\r\n\r\n";
}

std::string address_text(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address == nullptr) return {};
    if (address->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text,
                  sizeof text);
    } else if (address->sa_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text,
                  sizeof text);
    }
    return text;
}

// What the server knows of one connection and of the request it is reading.
struct Client {
    explicit Client(ConnectionWatch::Id watch_id) : id(watch_id) {}

    // A new request begins on this connection.
    void begin(const char* request_target) {
        head = RequestHead{};
        head.target = request_target;
        body.clear();
        route = nullptr;
        body_too_large = false;
        head_taken = false;
        answered = false;
    }

    ConnectionWatch::Id id;
    RequestHead head;
    WebRequest request;  // what the route sees, once the head is in
    std::string body;
    const Route* route = nullptr;  // the request's route, once its head passed
    bool body_too_large = false;
    bool head_taken = false;
    bool answered = false;  // an answer of ours is queued
};

}  // namespace

struct WebServer::Impl {
    explicit Impl(SharedStatePtr state) : shared(std::move(state)) {}

    SharedStatePtr shared;
    ConnectionWatch watch{kWatchLimits, &request_timeout_answer};
    // Touched only on the library's thread.
    std::unordered_map<MHD_Connection*, std::unique_ptr<Client>> clients;

    mutable std::mutex mutex;
    std::condition_variable stop_requested;
    bool stopping = false;
    // Declared last, so it stops before anything its callbacks use goes away.
    MhdDaemon daemon;

    static Impl& of(void* self) { return *static_cast<Impl*>(self); }

    static MHD_Result on_accept(void* self, const sockaddr* address, socklen_t) {
        return of(self).watch.make_room(address_text(address)) ? MHD_YES : MHD_NO;
    }

    static void on_connection(void* self, MHD_Connection* connection, void** socket_context,
                              MHD_ConnectionNotificationCode code) {
        Impl& server = of(self);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            // The library itself sets TCP_NODELAY on every accepted socket, so
            // answers never wait for the client's delayed acknowledgement.
            const int fd =
                MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD)->connect_fd;
            const sockaddr* peer =
                MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS)
                    ->client_addr;
            auto client = std::make_unique<Client>(server.watch.add(fd, address_text(peer)));
            *socket_context = client.get();
            server.clients[connection] = std::move(client);
        } else {
            auto found = server.clients.find(connection);
            if (found == server.clients.end()) return;
            server.watch.remove(found->second->id);
            server.clients.erase(found);
        }
    }

    // The request line is in: a new request begins. What this returns is the
    // request's context in the calls below.
    static void* on_request_line(void* self, const char* target, MHD_Connection* connection) {
        Impl& server = of(self);
        void* context =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT)->socket_context;
        if (context == nullptr) return nullptr;
        Client& client = *static_cast<Client*>(context);
        client.begin(target);
        server.watch.request_begun(client.id);
        return &client;
    }

    static MHD_Result on_request(void* self, MHD_Connection* connection, const char*,
                                 const char* method, const char* version, const char* upload_data,
                                 size_t* upload_data_size, void** request_context) {
        if (*request_context == nullptr) return MHD_NO;
        Impl& server = of(self);
        Client& client = *static_cast<Client*>(*request_context);
        if (!client.head_taken) {
            client.head_taken = true;
            client.head.method = method;
            client.head.version = version;
            return server.take_head(connection, client);
        }
        if (*upload_data_size > 0) {
            const size_t size = *upload_data_size;
            *upload_data_size = 0;
            // A chunked body has no length up front. The library takes no answer
            // while a body arrives, so the rest is dropped unkept until it ends
            // (within the request's deadline) and then refused.
            if (client.body_too_large || client.body.size() + size > kMaxRequestBody) {
                client.body_too_large = true;
                client.body.clear();
            } else {
                client.body.append(upload_data, size);
            }
            return MHD_YES;
        }
        if (client.answered) return MHD_YES;
        if (client.body_too_large) {
            return server.answer(
                connection, client, [] { return json_error(413, "Anfrage zu groß"); }, true);
        }
        client.request.body = std::move(client.body);
        return server.answer(
            connection, client,
            [&] { return run_route(*server.shared, *client.route, client.request); }, false);
    }

    // The head is complete and nothing of the body is read yet: refuse, answer
    // at once, or let the body be read.
    MHD_Result take_head(MHD_Connection* connection, Client& client) {
        MHD_get_connection_values(
            connection, MHD_HEADER_KIND,
            [](void* head, MHD_ValueKind, const char* name, const char* value) {
                static_cast<RequestHead*>(head)->add_header(name, value != nullptr ? value : "");
                return MHD_YES;
            },
            &client.head);
        const RequestHead& head = client.head;
        const bool has_body = carries_body(head);
        if (auto refusal = ambiguous_head_refusal(head)) {
            return answer(
                connection, client, [&] { return *std::move(refusal); }, true);
        }
        client.request = head.web_request();
        const WebRequest& request = client.request;
        client.route = find_route(request.method, request.target);
        if (auto refusal = refusal_before_body(client.route, request)) {
            return answer(
                connection, client, [&] { return *std::move(refusal); }, has_body);
        }
        // Known to exist from here: a request outside the route table was refused.
        if (has_body && !client.route->reads_body) {
            // Answered before the body, which then ends the connection unread.
            return answer(
                connection, client, [&] { return run_route(*shared, *client.route, request); },
                true);
        }
        if (has_body) {
            if (auto refusal = unreadable_body_refusal(head, kMaxRequestBody)) {
                return answer(
                    connection, client, [&] { return *std::move(refusal); }, true);
            }
        }
        // The route runs on the next call, once the library has read the body
        // (saying "100 Continue" first if the client asks). An answer queued
        // now would end the connection after it.
        return MHD_YES;
    }

    // Claims the connection for the answer, makes the answer with `make` and
    // queues it: a route runs only once nothing but its own answer can end
    // the request. `body_unread`: bytes of this request may still be on the
    // wire, so the connection must not carry another request.
    template <class Make>
    MHD_Result answer(MHD_Connection* connection, Client& client, Make&& make, bool body_unread) {
        if (client.answered) return MHD_YES;
        // A connection pushed out or past its deadline is closed without
        // running its request: its client will never see the answer.
        if (!watch.start_answer(client.id)) return MHD_NO;
        client.answered = true;
        const WebResponse reply = make();
        // What a route did has taken effect, so its answer goes out also when
        // the deadline passed while it ran; the connection then ends with it.
        const bool in_time = watch.answer_queued(client.id);
        MhdResponse response(MHD_create_response_from_buffer(
            reply.body.size(), const_cast<char*>(reply.body.data()), MHD_RESPMEM_MUST_COPY));
        if (!response) return MHD_NO;
        add_answer_headers(response.get(), reply.content_type,
                           in_time && !body_unread && client_keeps_connection(client.head));
        // HTTP/1.0 clients hear HTTP/1.0, and keep-alive only when they ask for it.
        if (client.head.version == "HTTP/1.0") {
            MHD_set_response_options(response.get(), MHD_RF_HTTP_1_0_SERVER, MHD_RO_END);
        }
        return MHD_queue_response(connection, reply.status, response.get());
    }

    static void on_completed(void* self, MHD_Connection* connection, void** request_context,
                             MHD_RequestTerminationCode code) {
        if (request_context == nullptr || *request_context == nullptr) return;
        Impl& server = of(self);
        Client& client = *static_cast<Client*>(*request_context);
        if (client.answered && code != MHD_REQUEST_TERMINATED_COMPLETED_OK &&
            code != MHD_REQUEST_TERMINATED_DAEMON_SHUTDOWN) {
            log_push("[web] Antwort für " + log_safe_text(client.head.method) + " " +
                     log_safe_text(client.head.target) +
                     " fehlgeschlagen: " + errno_text(server.send_error(connection, client, code)));
        }
        server.watch.answer_done(client.id);
        client.answered = false;
    }

    // Why an answer did not go out: cut off by the watch, else the socket's
    // pending error, else what the library's termination code says.
    int send_error(MHD_Connection* connection, const Client& client,
                   MHD_RequestTerminationCode code) const {
        switch (watch.ended(client.id)) {
            case ConnectionWatch::Ended::timed_out:
                return ETIMEDOUT;
            case ConnectionWatch::Ended::pushed_out:
                return ECONNABORTED;
            case ConnectionWatch::Ended::no:
                break;
        }
        if (code == MHD_REQUEST_TERMINATED_TIMEOUT_REACHED) return ETIMEDOUT;
        const int fd =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD)->connect_fd;
        int error = 0;
        socklen_t length = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error != 0) return error;
        return ECONNRESET;
    }

    Result<int> start(const std::string& host, uint16_t port) {
        Result<FileDescriptor> listener = listen_on(host, port);
        if (!listener) return listener.error();
        const int fd = listener.value().get();
        const int bound = bound_port(fd);
        daemon.reset(MHD_start_daemon(
            kMhdDaemonFlags, 0, &on_accept, this, &on_request, this, MHD_OPTION_LISTEN_SOCKET, fd,
            MHD_OPTION_ARRAY, mhd_limit_options(), MHD_OPTION_NOTIFY_CONNECTION, &on_connection,
            this, MHD_OPTION_NOTIFY_COMPLETED, &on_completed, this, MHD_OPTION_URI_LOG_CALLBACK,
            &on_request_line, this, MHD_OPTION_END));
        if (!daemon) return Error{"HTTP-Server konnte nicht starten"};
        listener.value().release();  // the daemon closes it when it stops
        return bound;
    }
};

WebServer::WebServer(SharedStatePtr shared) : impl_(std::make_unique<Impl>(std::move(shared))) {}

WebServer::~WebServer() = default;

Result<int> WebServer::bind(const std::string& host, uint16_t port) {
    return impl_->start(host, port);
}

void WebServer::run() {
    MhdDaemon daemon;
    {
        std::unique_lock lock(impl_->mutex);
        impl_->stop_requested.wait(lock, [this] { return impl_->stopping; });
        daemon = std::move(impl_->daemon);
    }
    daemon.reset();  // joins the library's thread and closes every socket
}

bool WebServer::running() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->daemon && !impl_->stopping;
}

void WebServer::stop() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->stop_requested.notify_all();
}

void web_server_thread(WebServer& server, uint16_t port) {
    Result<int> bound = server.bind("0.0.0.0", port);
    if (!bound) {
        log_push("[web] Konnte Port " + std::to_string(port) +
                 " nicht öffnen: " + bound.error().text);
        return;
    }
    log_push("[web] Konfigurations-UI erreichbar auf http://<ip>:" + std::to_string(bound.value()));
    server.run();
    log_push("[web] Server-Schleife beendet.");
}

WebServerThread::WebServerThread(SharedStatePtr shared, uint16_t port)
    : server_(std::move(shared)),
      thread_(spawn_thread([this, port] { web_server_thread(server_, port); })) {}

WebServerThread::~WebServerThread() {
    server_.stop();
    thread_.join();
}
