/*
 * Runs a libmicrohttpd daemon on a free loopback port that answers every request with one of two
 * prebuilt 200 responses over the same stored JSON body, picked by whether the client sent
 * "Connection: close". The constructor builds both responses, opens the listener, hands it to the
 * daemon, and throws if either step fails.
 */
#include "plain_server.h"

#include <stdexcept>

#include "core/ascii_text.h"
#include "web/listen_socket.h"
#include "web/mhd_options.h"

namespace {

// The body goes in as persistent memory, so libmicrohttpd neither copies nor frees it and the
// string must outlive the response; body_ does, being declared before kept_ and closed_.
MhdResponse fixed_answer(std::string& body, bool keep_connection) {
    MhdResponse response(
        MHD_create_response_from_buffer(body.size(), body.data(), MHD_RESPMEM_PERSISTENT));
    add_answer_headers(response.get(), "application/json", keep_connection);
    return response;
}

}  // namespace

PlainServer::PlainServer(std::string body)
    : body_(std::move(body)),
      kept_(fixed_answer(body_, true)),
      closed_(fixed_answer(body_, false)) {
    // Port 0 lets the kernel choose a free port, which is then read back into port_.
    Result<FileDescriptor> listener = listen_on("127.0.0.1", 0);
    if (!listener) throw std::runtime_error("plain server cannot listen: " + listener.error().text);
    port_ = bound_port(listener.value().get());
    daemon_.reset(MHD_start_daemon(kMhdDaemonFlags, 0, nullptr, nullptr, &answer, this,
                                   MHD_OPTION_LISTEN_SOCKET, listener.value().get(),
                                   MHD_OPTION_ARRAY, mhd_limit_options(), MHD_OPTION_END));
    if (!daemon_) throw std::runtime_error("plain server cannot start");
    // Released only after the daemon started, so a failed start still closes the listener through
    // the descriptor.
    listener.value().release();  // the daemon closes it when it stops
}

MHD_Result PlainServer::answer(void* self, MHD_Connection* connection, const char*, const char*,
                               const char*, const char*, size_t* upload_data_size,
                               void** request_context) {
    // libmicrohttpd calls the handler once when the request head is in and again after; the
    // non-null context marks that first call as done.
    if (*request_context == nullptr) {
        *request_context = self;  // the head is in; answer on the next call
        return MHD_YES;
    }
    *upload_data_size = 0;
    PlainServer& server = *static_cast<PlainServer*>(self);
    const char* asked = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Connection");
    const bool close = asked != nullptr && ascii_equal_ignoring_case(asked, "close");
    return MHD_queue_response(connection, MHD_HTTP_OK,
                              close ? server.closed_.get() : server.kept_.get());
}
