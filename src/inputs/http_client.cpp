/*
 * Performs one blocking HTTP/1.0 GET. The URL is parsed, and host, path and token are checked for
 * control and space bytes. The name is resolved and each address is tried under a connect deadline
 * until one succeeds. The request is then sent and the whole answer read until the server closes,
 * with per-call send and receive timeouts and a byte cap. The body comes back only when the answer
 * is valid UTF-8 and carries a 2xx status; every failure becomes an Error whose text comes from
 * errno, getaddrinfo or a fixed message.
 */
#include "inputs/http_client.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include "core/file_descriptor.h"
#include "inputs/http_answer.h"
#include "inputs/http_url.h"

namespace {

Error errno_error(int error_number) { return Error{std::system_category().message(error_number)}; }

bool has_control_or_space(std::string_view text) {
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes below 0x21 cover every control character and the space, and 0x7F is DEL; a CR or
        // LF in a value could otherwise end its header line and start another.
        if (byte < 0x21 || byte == 0x7F) return true;
    }
    return false;
}

Status check_request_parts(const HttpUrl& url, std::string_view token) {
    if (has_control_or_space(url.host)) return io_error_other("Steuer- oder Leerzeichen im Host");
    if (has_control_or_space(url.path)) return io_error_other("Steuer- oder Leerzeichen im Pfad");
    if (has_control_or_space(token)) return io_error_other("Steuer- oder Leerzeichen im Token");
    return ok_status();
}

// HTTP/1.0 with "Connection: close" makes the server end the answer by closing, which is how
// receive_all knows it has everything; the final empty line ends the head.
std::string request_text(const HttpUrl& url, std::string_view token) {
    std::string text = "GET " + url.path + " HTTP/1.0\r\n";
    text += "Host: " + url.host + "\r\n";
    text += "Connection: close\r\n";
    text += "Accept: application/json\r\n";
    if (!token.empty()) {
        text += "Authorization: Bearer ";
        text += token;
        text += "\r\n";
    }
    text += "\r\n";
    return text;
}

struct AddrInfoFree {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
using AddrInfoList = std::unique_ptr<addrinfo, AddrInfoFree>;

Result<AddrInfoList> resolve(const HttpUrl& url) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The port is always passed as digits, so AI_NUMERICSERV spares a service-name lookup.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(url.port);
    const int rc = getaddrinfo(url.host.c_str(), service.c_str(), &hints, &found);
    // EAI_SYSTEM means the reason sits in errno rather than in the return code.
    if (rc == EAI_SYSTEM) return errno_error(errno);
    if (rc != 0) return Error{gai_strerror(rc)};
    if (found == nullptr) return Error{gai_strerror(EAI_NONAME)};
    return AddrInfoList(found);
}

int remaining_ms(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Clamped at 0 so that a passed deadline makes poll return at once; a negative timeout would
    // make poll wait without limit.
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// A dead host must not hold the poller for the kernel's minutes of SYN retries,
// so the connect runs non-blocking under a deadline of its own.
Result<FileDescriptor> connect_with_timeout(const addrinfo& address,
                                            std::chrono::milliseconds timeout) {
    FileDescriptor socket_fd(::socket(address.ai_family,
                                      address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                                      address.ai_protocol));
    if (!socket_fd.valid()) return errno_error(errno);

    if (::connect(socket_fd.get(), address.ai_addr, address.ai_addrlen) != 0) {
        // A non-blocking connect normally answers EINPROGRESS; after EINTR the connection also
        // goes on in the background, so both cases wait for the socket to become writable.
        if (errno != EINPROGRESS && errno != EINTR) return errno_error(errno);
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        pollfd waiting{socket_fd.get(), POLLOUT, 0};
        for (;;) {
            // After a signal, poll is called again with only the time left, so the deadline stays
            // fixed.
            const int ready = ::poll(&waiting, 1, remaining_ms(deadline));
            if (ready > 0) break;
            if (ready == 0) return errno_error(ETIMEDOUT);
            if (errno != EINTR) return errno_error(errno);
        }
        int connect_error = 0;
        socklen_t length = sizeof connect_error;
        // Writability only says the attempt ended; SO_ERROR tells whether it succeeded.
        if (::getsockopt(socket_fd.get(), SOL_SOCKET, SO_ERROR, &connect_error, &length) != 0) {
            return errno_error(errno);
        }
        if (connect_error != 0) return errno_error(connect_error);
    }

    // The socket returns to blocking mode so that send and recv wait, bounded by the SO_SNDTIMEO
    // and SO_RCVTIMEO values set afterwards.
    const int flags = ::fcntl(socket_fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(socket_fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return errno_error(errno);
    }
    return socket_fd;
}

Result<FileDescriptor> connect_any(const addrinfo* list, std::chrono::milliseconds timeout) {
    // An empty list gives this error; otherwise the error of the last address tried is returned.
    Error last{gai_strerror(EAI_NONAME)};
    for (const addrinfo* address = list; address != nullptr; address = address->ai_next) {
        auto connected = connect_with_timeout(*address, timeout);
        if (connected) return std::move(connected.value());
        last = connected.error();
    }
    return last;
}

Status set_io_timeouts(int fd, std::chrono::milliseconds timeout) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    // The milliseconds are split into seconds and microseconds, so 1500 ms becomes 1 s and 500000
    // µs.
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) {
        return errno_error(errno);
    }
    return ok_status();
}

Status send_all(int fd, std::string_view data) {
    while (!data.empty()) {
        // MSG_NOSIGNAL turns a peer that closed early into an EPIPE error instead of a SIGPIPE
        // that would end the process.
        const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return errno_error(errno);
        }
        if (sent == 0) return io_error_other("Anfrage konnte nicht vollständig gesendet werden");
        data.remove_prefix(static_cast<size_t>(sent));
    }
    return ok_status();
}

Result<std::string> receive_all(int fd, size_t max_bytes) {
    std::string answer;
    char chunk[16384];
    for (;;) {
        // When SO_RCVTIMEO runs out, recv returns a negative value with EAGAIN or EWOULDBLOCK, and
        // the read ends with that error.
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno_error(errno);
        }
        if (got == 0) return answer;
        // An endless or huge answer must not grow memory without bound.
        if (answer.size() + static_cast<size_t>(got) > max_bytes) {
            return io_error_other("Antwort zu groß");
        }
        answer.append(chunk, static_cast<size_t>(got));
    }
}

}  // namespace

Error io_error_other(std::string text) { return Error{std::move(text)}; }

Result<std::string> http_get(std::string_view url_text, std::string_view token,
                             const HttpGetLimits& limits) {
    auto url = parse_http_url(url_text);
    if (!url) return url.error();
    if (auto checked = check_request_parts(url.value(), token); !checked) return checked.error();

    auto addresses = resolve(url.value());
    if (!addresses) return addresses.error();
    auto connected = connect_any(addresses.value().get(), limits.connect_timeout);
    if (!connected) return connected.error();
    const FileDescriptor socket_fd = std::move(connected.value());

    if (auto set = set_io_timeouts(socket_fd.get(), limits.io_timeout); !set) return set.error();
    if (auto sent = send_all(socket_fd.get(), request_text(url.value(), token)); !sent) {
        return sent.error();
    }
    auto raw = receive_all(socket_fd.get(), limits.max_answer_bytes);
    if (!raw) return raw.error();
    if (!is_valid_utf8(raw.value())) return io_error_other("stream did not contain valid UTF-8");

    HttpAnswer answer = parse_http_answer(raw.value());
    // A missing or unreadable status parses as 0 and fails here as "HTTP 0".
    if (answer.status < 200 || answer.status >= 300) {
        return io_error_other("HTTP " + std::to_string(answer.status));
    }
    return std::move(answer.body);
}
