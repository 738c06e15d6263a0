#include "http_probe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <stdexcept>

namespace {

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

struct Socket {
    int fd = -1;
    ~Socket() {
        if (fd >= 0) close(fd);
    }
};

std::string decode_chunked(const std::string& raw) {
    std::string out;
    size_t pos = 0;
    while (pos < raw.size()) {
        size_t line_end = raw.find("\r\n", pos);
        if (line_end == std::string::npos) break;
        size_t size = std::stoul(raw.substr(pos, line_end - pos), nullptr, 16);
        if (size == 0) break;
        out += raw.substr(line_end + 2, size);
        pos = line_end + 2 + size + 2;
    }
    return out;
}

}  // namespace

std::vector<std::string> ProbeAnswer::values(const std::string& name) const {
    std::vector<std::string> found;
    for (const auto& [key, value] : headers) {
        if (lower(key) == lower(name)) found.push_back(value);
    }
    return found;
}

std::string ProbeAnswer::header(const std::string& name) const {
    auto found = values(name);
    return found.empty() ? std::string() : found.front();
}

ProbeAnswer send_raw(int port, const std::string& request_bytes, int timeout_seconds) {
    Socket sock;
    sock.fd = socket(AF_INET, SOCK_STREAM, 0);
    if (sock.fd < 0) throw std::runtime_error("socket failed");
    timeval timeout{timeout_seconds, 0};
    setsockopt(sock.fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(sock.fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(sock.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error("connect failed");
    }
    size_t sent = 0;
    while (sent < request_bytes.size()) {
        ssize_t n =
            send(sock.fd, request_bytes.data() + sent, request_bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the server may answer and close before taking it all
        sent += static_cast<size_t>(n);
    }

    std::string raw;
    ProbeAnswer answer;
    size_t header_end = std::string::npos;
    char buffer[8192];
    for (;;) {
        ssize_t n = recv(sock.fd, buffer, sizeof buffer, 0);
        // A socket with a receive time-out is not restarted after a signal,
        // such as the SIGCHLD of a command the server ran meanwhile.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        raw.append(buffer, static_cast<size_t>(n));
        if (header_end == std::string::npos) header_end = raw.find("\r\n\r\n");
        if (header_end != std::string::npos) {
            // Stop at the end of the first answer when its length is known.
            std::string head = lower(raw.substr(0, header_end));
            size_t at = head.find("\r\ncontent-length:");
            if (at != std::string::npos) {
                size_t length = std::stoul(head.substr(at + 17));
                if (raw.size() >= header_end + 4 + length) break;
            } else if (head.find("transfer-encoding: chunked") != std::string::npos &&
                       raw.find("\r\n0\r\n\r\n", header_end) != std::string::npos) {
                break;
            }
        }
    }
    if (header_end == std::string::npos) return answer;

    std::string head = raw.substr(0, header_end);
    size_t line_end = head.find("\r\n");
    std::string status_line = head.substr(0, line_end);
    answer.status = std::stoi(status_line.substr(status_line.find(' ') + 1, 3));
    size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
    while (pos < head.size()) {
        size_t end = head.find("\r\n", pos);
        if (end == std::string::npos) end = head.size();
        std::string line = head.substr(pos, end - pos);
        size_t colon = line.find(':');
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        answer.headers.emplace_back(line.substr(0, colon), value);
        pos = end + 2;
    }
    std::string body = raw.substr(header_end + 4);
    if (lower(answer.header("Transfer-Encoding")) == "chunked") {
        answer.body = decode_chunked(body);
    } else {
        std::string length = answer.header("Content-Length");
        answer.body = length.empty() ? body : body.substr(0, std::stoul(length));
    }
    return answer;
}

std::string request_text(const std::string& method, const std::string& target,
                         const std::string& body,
                         const std::vector<std::pair<std::string, std::string>>& extra) {
    std::string text =
        method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    for (const auto& [name, value] : extra) text += name + ": " + value + "\r\n";
    if (method == "POST") text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    text += "\r\n" + body;
    return text;
}
