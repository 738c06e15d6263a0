/*
 * Finds the local IPv4 address that routing picks for outbound traffic, and returns an ellipsis if
 * any step fails.
 */
#include "main/logic/local_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/file_descriptor.h"

std::string local_ipv4_address() {
    const std::string unknown = "\u2026";
    FileDescriptor socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0) return unknown;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    // Binds to any local address and port; connect below then fixes the source address by route.
    if (::bind(socket.get(), reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) return unknown;
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(80);
    ::inet_pton(AF_INET, "8.8.8.8", &remote.sin_addr);
    if (::connect(socket.get(), reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        return unknown;
    }
    sockaddr_in local{};
    socklen_t length = sizeof local;
    // getsockname reports the source address that connect chose; a machine without a route already
    // fails at connect.
    if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        return unknown;
    }
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text) == nullptr) return unknown;
    return text;
}
