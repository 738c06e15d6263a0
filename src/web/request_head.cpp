/*
 * Collects what the server needs from a request head and judges it. add_header is called once per
 * header line. The free functions then decide whether the head is ambiguous, whether its body can
 * be read and whether the connection stays. Headers allowed once keep their first value and a
 * count, so duplicates are noticed without storing each value.
 */
#include "web/request_head.h"

#include <cstdint>

#include "core/ascii_text.h"
#include "web/json_responses.h"

namespace {

// Content-Length as a number; nothing when it is not plain decimal digits.
std::optional<uint64_t> content_length_of(std::string_view text) {
    text = trim_ascii_space(text);
    // At most 19 digits are taken, so the sum cannot overflow: 9,999,999,999,999,999,999 is still
    // below 2^64.
    if (text.empty() || text.size() > 19) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return value;
}

// True when `text` is a token, as every header name must be: one or more of
// the ASCII letters and digits and !#$%&'*+-.^_`|~.
bool is_token(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        const bool letter_or_digit =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letter_or_digit &&
            std::string_view("!#$%&'*+-.^_`|~").find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

WebResponse unreadable_request(std::string_view why) {
    return json_bad_request(error_json("Anfrage lesen: " + std::string(why)));
}

}  // namespace

void OnceHeader::add(std::string_view value) {
    // Later values only raise count; first keeps the value of the first occurrence.
    if (count++ == 0) first = value;
}

void RequestHead::add_header(std::string_view name, std::string_view value) {
    // A bad name is still matched below; the flag alone makes ambiguous_head_refusal refuse the
    // head.
    if (!is_token(name)) bad_name = true;
    if (ascii_equal_ignoring_case(name, "host")) {
        host.add(value);
    } else if (ascii_equal_ignoring_case(name, "origin")) {
        origin.add(value);
    } else if (ascii_equal_ignoring_case(name, "content-length")) {
        content_length.add(value);
    } else if (ascii_equal_ignoring_case(name, "transfer-encoding")) {
        transfer_encoding.add(value);
    } else if (ascii_equal_ignoring_case(name, "content-encoding")) {
        content_encoding.add(value);
    } else if (ascii_equal_ignoring_case(name, "connection")) {
        // Tokens are case-insensitive and may be listed.
        size_t start = 0;
        // Using <= lets an empty value or a trailing comma yield one empty token, which matches
        // neither word. For example, "keep-alive, Close" sets both flags.
        while (start <= value.size()) {
            size_t comma = value.find(',', start);
            if (comma == std::string_view::npos) comma = value.size();
            std::string_view token = trim_ascii_space(value.substr(start, comma - start));
            asks_close |= ascii_equal_ignoring_case(token, "close");
            asks_keep_alive |= ascii_equal_ignoring_case(token, "keep-alive");
            start = comma + 1;
        }
    }
}

WebRequest RequestHead::web_request() const {
    WebRequest request;
    request.method = method;
    request.target = target;
    request.host = host.first;
    // A missing Origin stays unset, so requests without one skip the router's Origin check.
    if (origin.count > 0) request.origin = origin.first;
    return request;
}

bool carries_body(const RequestHead& head) {
    if (head.transfer_encoding.count > 0) return true;
    // A Content-Length that is not a number gives nullopt, which is not 0 and so counts as a body.
    return head.content_length.count > 0 &&
           content_length_of(head.content_length.first) != uint64_t{0};
}

std::optional<WebResponse> ambiguous_head_refusal(const RequestHead& head) {
    if (head.bad_name) return unreadable_request("unzulässiges Zeichen in einem Header-Namen");
    // This is checked before any length value is read, so a head with both headers is refused
    // whatever the numbers say.
    if (head.transfer_encoding.count > 0 && head.content_length.count > 0) {
        return unreadable_request("Content-Length und Transfer-Encoding zugleich");
    }
    if (head.content_length.count > 1) return unreadable_request("mehrere Content-Length");
    if (head.transfer_encoding.count > 1) return unreadable_request("mehrere Transfer-Encoding");
    if (head.content_encoding.count > 1) return unreadable_request("mehrere Content-Encoding");
    if (head.content_length.count > 0 && !content_length_of(head.content_length.first)) {
        return unreadable_request("ungültige Content-Length");
    }
    if (head.host.count > 1) return unreadable_request("mehrere Host-Angaben");
    if (head.origin.count > 1) return unreadable_request("mehrere Origin-Angaben");
    return std::nullopt;
}

std::optional<WebResponse> unreadable_body_refusal(const RequestHead& head, size_t most_bytes) {
    const std::string_view coding = trim_ascii_space(head.content_encoding.first);
    if (!coding.empty() && !ascii_equal_ignoring_case(coding, "identity")) {
        return json_error(415, "Content-Encoding nicht unterstützt");
    }
    if (head.transfer_encoding.count > 0 &&
        !ascii_equal_ignoring_case(trim_ascii_space(head.transfer_encoding.first), "chunked")) {
        return json_error(501, "Transfer-Encoding nicht unterstützt");
    }
    // An unreadable length counts as 0 here; ambiguous_head_refusal refuses it separately.
    if (head.content_length.count > 0 &&
        content_length_of(head.content_length.first).value_or(0) > most_bytes) {
        return json_error(413, "Anfrage zu groß");
    }
    return std::nullopt;
}

bool client_keeps_connection(const RequestHead& head) {
    if (head.asks_close) return false;
    // Close is checked first, so it wins even when keep-alive is listed too; any other version
    // never keeps the connection.
    if (head.version == "HTTP/1.1") return true;
    return head.version == "HTTP/1.0" && head.asks_keep_alive;
}
