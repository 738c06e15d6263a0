#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "web/web_types.h"

// A header that a request may carry only once: its first value and how often
// it came.
struct OnceHeader {
    std::string first;
    size_t count = 0;

    void add(std::string_view value);
};

// What the server itself reads from the head of a request: its request line
// and the header lines that decide where the body ends, whether the connection
// stays, and who sent it. Names are matched without regard to ASCII case and
// without the process locale.
struct RequestHead {
    std::string method;
    std::string target;   // raw, as in the request line
    std::string version;  // "HTTP/1.0" or "HTTP/1.1"
    OnceHeader host;
    std::optional<std::string> origin;
    OnceHeader content_length;
    OnceHeader transfer_encoding;
    std::string content_encoding;
    bool asks_close = false;
    bool asks_keep_alive = false;

    // Takes one header line into account.
    void add_header(std::string_view name, std::string_view value);

    // The request as the router sees it, with an empty body.
    WebRequest web_request() const;
};

// True when the head announces a body: any Transfer-Encoding, or a
// Content-Length other than 0 (the first; a head with several is refused).
bool carries_body(const RequestHead& head);

// A refusal for a head whose body could be read in more than one way (a
// Content-Length beside a Transfer-Encoding, several of either, a length that
// is no plain number): what follows the head could then be taken for a request
// of its own. Nothing when the framing is clear.
std::optional<WebResponse> ambiguous_framing_refusal(const RequestHead& head);

// A refusal for a body that a body route will not read: compressed, in a
// transfer coding other than chunked, or longer than `most_bytes`. Nothing
// when the body may be read.
std::optional<WebResponse> unreadable_body_refusal(const RequestHead& head, size_t most_bytes);

// True when the client wants the connection kept after the answer: HTTP/1.1
// unless it says "close", HTTP/1.0 only when it asks for "keep-alive".
bool client_keeps_connection(const RequestHead& head);
