#include "http_probe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <stdexcept>

namespace {

// Casts to unsigned char, so bytes above 127 never reach tolower as negative values.
std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Each chunk is a hex size line, then the data, then CRLF, so "3\r\nabc\r\n0\r\n\r\n" gives "abc".
// Decoding stops at a size of 0 or at a size line with no CRLF. Trailers are not read.
std::string decode_chunked(const std::string& raw) {
    std::string out;
    size_t pos = 0;
    while (pos < raw.size()) {
        size_t line_end = raw.find("\r\n", pos);
        if (line_end == std::string::npos) break;
        size_t size = std::stoul(raw.substr(pos, line_end - pos), nullptr, 16);
        if (size == 0) break;
        out += raw.substr(line_end + 2, size);
        // Steps over the size line's CRLF, the data and the CRLF after the data.
        pos = line_end + 2 + size + 2;
    }
    return out;
}

// Length of the first whole answer in `raw`, 0 while it is incomplete.
size_t answer_length(const std::string& raw) {
    size_t header_end = raw.find("\r\n\r\n");
    if (header_end == std::string::npos) return 0;
    std::string head = lower(raw.substr(0, header_end));
    // The leading CRLF matches only a header name at the start of a line, since the status line
    // comes first. The head is lowercased, so any case of the name matches. 17 is the length of
    // "\r\ncontent-length:".
    size_t at = head.find("\r\ncontent-length:");
    if (at != std::string::npos) {
        size_t length = std::stoul(head.substr(at + 17));
        // A head ending at offset 40 with a length of 5 needs 49 bytes: 40 + 4 + 5. With fewer, 0
        // means keep reading.
        return raw.size() >= header_end + 4 + length ? header_end + 4 + length : 0;
    }
    if (head.find("transfer-encoding: chunked") != std::string::npos) {
        size_t end = raw.find("\r\n0\r\n\r\n", header_end);
        // The answer ends after the zero-size chunk and the empty line. The 7 bytes of
        // "\r\n0\r\n\r\n" are counted in.
        return end == std::string::npos ? 0 : end + 7;
    }
    return 0;  // the body ends when the server closes
}

ProbeAnswer parse_answer(const std::string& raw) {
    ProbeAnswer answer;
    size_t header_end = raw.find("\r\n\r\n");
    // Without a complete head, for example when the server closed at once, the answer stays
    // default-constructed.
    if (header_end == std::string::npos) return answer;
    std::string head = raw.substr(0, header_end);
    size_t line_end = head.find("\r\n");
    answer.status_line = head.substr(0, line_end);
    // Takes the three characters after the first space, so "HTTP/1.1 404 Not Found" gives 404.
    answer.status = std::stoi(answer.status_line.substr(answer.status_line.find(' ') + 1, 3));
    size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
    while (pos < head.size()) {
        size_t end = head.find("\r\n", pos);
        if (end == std::string::npos) end = head.size();
        std::string line = head.substr(pos, end - pos);
        size_t colon = line.find(':');
        // Only leading blanks are stripped from a value. Names are kept as sent, and values()
        // compares them without regard to case.
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        answer.headers.emplace_back(line.substr(0, colon), value);
        pos = end + 2;
    }
    std::string body = raw.substr(header_end + 4);
    // Transfer-Encoding is checked first, so a chunked body is decoded even when a Content-Length
    // came too.
    if (lower(answer.header("Transfer-Encoding")) == "chunked") {
        answer.body = decode_chunked(body);
    } else {
        std::string length = answer.header("Content-Length");
        // Without Content-Length, the body is everything received up to the close.
        answer.body = length.empty() ? body : body.substr(0, std::stoul(length));
    }
    return answer;
}

}  // namespace

// Every value of the named header in arrival order, matched without regard to case. The tests use
// it to check that a header came exactly once or not at all.
std::vector<std::string> ProbeAnswer::values(const std::string& name) const {
    std::vector<std::string> found;
    for (const auto& [key, value] : headers) {
        if (lower(key) == lower(name)) found.push_back(value);
    }
    return found;
}

// Returns the first value. An empty string means either that the header is absent or that its
// value is empty.
std::string ProbeAnswer::header(const std::string& name) const {
    auto found = values(name);
    return found.empty() ? std::string() : found.front();
}

// The socket options are set before bind and connect. Receive and send time-outs of
// timeout_seconds bound every later recv and send. SO_RCVBUF is set only for a positive
// receive_buffer. Any failure closes the socket and throws, which lets the flood test catch the
// error and try again.
ProbeConnection::ProbeConnection(int port, const std::string& from, int timeout_seconds,
                                 int receive_buffer) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error("socket failed");
    if (receive_buffer > 0) {
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    }
    timeval timeout{timeout_seconds, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    // Many probes at once (a flood test holds a thousand) take many local
    // ports; a program of another test binding 0.0.0.0 to a port it found free
    // a moment ago must not fail because a probe got that port meanwhile.
    int yes = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &source.sin_addr);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
        close(fd_);
        throw std::runtime_error("bind to " + from + " failed");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd_);
        throw std::runtime_error("connect failed");
    }
}

ProbeConnection::~ProbeConnection() {
    if (fd_ >= 0) close(fd_);
}

// Setting the source's fd_ to -1 keeps its destructor from closing the moved socket, for example
// when a vector of connections grows.
ProbeConnection::ProbeConnection(ProbeConnection&& other) noexcept
    : fd_(other.fd_), pending_(std::move(other.pending_)) {
    other.fd_ = -1;
}

void ProbeConnection::send(const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error rather than a SIGPIPE
        // that would end the test run. Send errors are not reported; the next read shows what the
        // server did.
        ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the server may answer and close before taking it all
        sent += static_cast<size_t>(n);
    }
}

ProbeAnswer ProbeConnection::read_answer() {
    char buffer[8192];
    // Keeps reading until one whole answer is buffered, or until a close, time-out or error ends
    // the reads.
    while (answer_length(pending_) == 0) {
        ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        // A socket with a receive time-out is not restarted after a signal,
        // such as the SIGCHLD of a command the server ran meanwhile.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending_.append(buffer, static_cast<size_t>(n));
    }
    size_t length = answer_length(pending_);
    // Otherwise everything left is taken: a body that ends at the close, or a partial answer. An
    // empty buffer gives a default answer.
    if (length == 0) length = pending_.size();
    ProbeAnswer answer = parse_answer(pending_.substr(0, length));
    // Bytes past this answer stay buffered, so answers sent back to back are returned one per
    // call.
    pending_.erase(0, length);
    return answer;
}

// True when the server sends nothing in reply, whether it closed or stayed silent until the
// receive time-out.
bool ProbeConnection::ends_without_answering(const std::string& next_request) {
    send(next_request);
    return read_answer().status == 0;
}

bool ProbeConnection::readable(std::chrono::milliseconds timeout) {
    // Bytes already buffered count as readable without polling.
    if (!pending_.empty()) return true;
    pollfd entry{fd_, POLLIN, 0};
    int ready;
    do {
        ready = poll(&entry, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

// True only when a close or a receive error shows up before the time-out. Data that arrives
// meanwhile is read and thrown away.
bool ProbeConnection::closed_by_server(std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    char buffer[8192];
    for (;;) {
        // Looks at least once, also with no time left.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        pollfd entry{fd_, POLLIN, 0};
        int ready = poll(&entry, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        // MSG_DONTWAIT keeps a wake-up with nothing to read from blocking past the deadline.
        ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // 0 is an orderly close. A reset gives an error other than EINTR or EAGAIN, which also
        // counts as closed.
        if (n <= 0) return true;
    }
}

void ProbeConnection::reset() {
    // A linger time of zero makes close send a reset instead of a normal close, so the server sees
    // the peer reset. Setting fd_ to -1 afterwards keeps the destructor from closing again.
    linger abort{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    close(fd_);
    fd_ = -1;
}

ProbeAnswer send_raw(int port, const std::string& request_bytes, int timeout_seconds) {
    ProbeConnection connection(port, "127.0.0.1", timeout_seconds);
    connection.send(request_bytes);
    return connection.read_answer();
}

std::string request_text(const std::string& method, const std::string& target,
                         const std::string& body,
                         const std::vector<std::pair<std::string, std::string>>& extra) {
    std::string text =
        method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    for (const auto& [name, value] : extra) text += name + ": " + value + "\r\n";
    // Content-Length is sent for POST only, so a body given with any other method goes out with no
    // length header.
    if (method == "POST") text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    text += "\r\n" + body;
    return text;
}
