#include "plain_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <stdexcept>

PlainServer::PlainServer(std::string body) : body_(std::move(body)) {
    response_ = MHD_create_response_from_buffer(body_.size(), body_.data(), MHD_RESPMEM_PERSISTENT);
    MHD_add_response_header(response_, "Content-Type", "application/json");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    daemon_ = MHD_start_daemon(MHD_USE_EPOLL_INTERNAL_THREAD, 0, nullptr, nullptr, &answer, this,
                               MHD_OPTION_SOCK_ADDR, &address, MHD_OPTION_END);
    if (daemon_ == nullptr) throw std::runtime_error("plain server cannot start");
    port_ = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT)->port;
}

PlainServer::~PlainServer() {
    MHD_stop_daemon(daemon_);
    MHD_destroy_response(response_);
}

MHD_Result PlainServer::answer(void* self, MHD_Connection* connection, const char*, const char*,
                               const char*, const char*, size_t* upload_data_size,
                               void** request_context) {
    if (*request_context == nullptr) {
        *request_context = self;  // the head is in; answer on the next call
        return MHD_YES;
    }
    *upload_data_size = 0;
    return MHD_queue_response(connection, MHD_HTTP_OK, static_cast<PlainServer*>(self)->response_);
}
