/*
 * Runs a small HTTP server on one background thread for tests. The constructor binds a listening
 * socket to loopback on a port the kernel picks, then starts serve. serve accepts one client at a
 * time, reads its request head, records it under the mutex and sends whatever the responder
 * returns. An eventfd wakes the waiting polls, so the destructor can stop the thread even while a
 * reply hangs.
 */
#include "fake_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "wait_until.h"

FakeHttpServer::FakeHttpServer(FakeResponder responder) : responder_(std::move(responder)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) throw std::runtime_error("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname reads back below.
    address.sin_port = 0;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_fd_, 8) != 0) {
        throw std::runtime_error("bind/listen");
    }
    socklen_t length = sizeof address;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // The eventfd is the wake-up channel that the destructor writes to.
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC);
    // The thread starts last, once every field it reads is set.
    thread_ = std::thread([this] { serve(); });
}

FakeHttpServer::~FakeHttpServer() {
    // Set before the wake-up, so the loop sees it and does not wait again.
    stopping_ = true;
    uint64_t one = 1;
    (void)!::write(wake_fd_, &one, sizeof one);
    // Joined before the descriptors are closed, so serve never polls a closed one.
    thread_.join();
    ::close(listen_fd_);
    ::close(wake_fd_);
}

std::string FakeHttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> FakeHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void FakeHttpServer::serve() {
    while (!stopping_) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        // A failed poll, such as one cut short by a signal, is simply retried.
        if (::poll(fds, 2, -1) < 0) continue;
        // Any event on the eventfd ends serving, even with a client waiting.
        if (fds[1].revents != 0) return;
        const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        // Counted before handling, so a connection counts even if nothing is read from it.
        ++connections_;
        handle(client);
        ::close(client);
    }
}

void FakeHttpServer::handle(int client) {
    std::string request;
    char chunk[4096];
    // The client sends its head at once, but a loaded machine may hold it back a while.
    const int head_wait_ms = static_cast<int>(kWaitBound.count());
    // Reads until the blank line that ends the head. A timeout, the wake-up, or a closed or
    // failing socket ends the loop, and what arrived so far is still recorded.
    while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd fds[2] = {{client, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        if (::poll(fds, 2, head_wait_ms) <= 0 || fds[1].revents != 0) break;
        const ssize_t got = ::recv(client, chunk, sizeof chunk, 0);
        if (got <= 0) break;
        request.append(chunk, static_cast<size_t>(got));
    }
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }

    const FakeReply reply = responder_(request);
    // A hanging reply waits only for the wake-up, so the client sees an open connection with no
    // data until the server is destroyed.
    if (reply.hang) {
        pollfd wake{wake_fd_, POLLIN, 0};
        ::poll(&wake, 1, -1);
        return;
    }
    std::string_view rest = reply.bytes;
    while (!rest.empty()) {
        // MSG_NOSIGNAL keeps a client that closed early from raising SIGPIPE, and any failed send
        // ends the reply.
        const ssize_t sent = ::send(client, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (sent <= 0) return;
        rest.remove_prefix(static_cast<size_t>(sent));
    }
    if (reply.endless) {
        // After `bytes`, 64 KiB blocks go out until a send fails or the server stops.
        const std::string filler(65536, 'x');
        while (!stopping_ && ::send(client, filler.data(), filler.size(), MSG_NOSIGNAL) > 0) {
        }
    }
}

FakeReply http_reply(int status, const std::string& body) {
    // The reason phrase is always X; the client under test reads only the code.
    return FakeReply{"HTTP/1.0 " + std::to_string(status) +
                     " X\r\nContent-Type: application/json\r\n\r\n" + body};
}

std::string request_target(const std::string& request) {
    // Takes the text between the first and second spaces; without a second space, npos makes
    // substr run to the end of the request.
    const auto first = request.find(' ');
    if (first == std::string::npos) return {};
    const auto second = request.find(' ', first + 1);
    return request.substr(first + 1, second - first - 1);
}
