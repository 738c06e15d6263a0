/*
 * Opens a TCP listener. The host and port are resolved with getaddrinfo, and each returned address
 * is tried in order until a socket both binds and listens. When none does, the last system error
 * is reported. bound_port reads back the port the kernel chose, which matters when port 0 was
 * asked for.
 */
#include "web/listen_socket.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <memory>

#include "core/errno_text.h"

namespace {

// A page load or a burst of clients must not see dropped connection attempts.
constexpr int kListenBacklog = 128;

}  // namespace

Result<FileDescriptor> listen_on(const std::string& host, uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The service is always the port in decimal, so AI_NUMERICSERV keeps getaddrinfo from looking
    // it up as a service name.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (int failed = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); failed != 0) {
        return Error{gai_strerror(failed)};
    }
    // Frees the address list on every return path, the successful return inside the loop included.
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, &freeaddrinfo);
    // Reported only when no address was tried; otherwise this holds the errno of the last failed
    // socket, bind or listen.
    int error = EADDRNOTAVAIL;
    for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
        FileDescriptor listener(::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC,
                                         address->ai_protocol));
        if (!listener.valid()) {
            error = errno;
            continue;
        }
        // SO_REUSEADDR only: a second instance must fail to start, not share the port.
        int yes = 1;
        setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (::bind(listener.get(), address->ai_addr, address->ai_addrlen) != 0 ||
            ::listen(listener.get(), kListenBacklog) != 0) {
            error = errno;
            continue;
        }
        return listener;
    }
    return Error{errno_text(error)};
}

int bound_port(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    if (address.ss_family == AF_INET) {
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    }
    return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
}
