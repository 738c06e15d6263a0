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
// and the header lines that decide where the body ends, how to read it,
// whether the connection stays, and who sent it. Names are matched without
// regard to ASCII case and without the process locale.
struct RequestHead {
    std::string method;
    std::string target;   // raw, as in the request line
    std::string version;  // "HTTP/1.0" or "HTTP/1.1"
    OnceHeader host;
    OnceHeader origin;
    OnceHeader content_length;
    OnceHeader transfer_encoding;
    OnceHeader content_encoding;
    // A header name with a byte that no name may hold, anything but a token
    // character, as in "Content-Length : 10" or "Content-Length\v: 10": the
    // library does not take it for the header it resembles.
    bool bad_name = false;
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

// A refusal for a head that can be read in more than one way: a header name
// with a byte no name may hold, a header that may come once (Host, Origin,
// Content-Length, Transfer-Encoding, Content-Encoding) given twice, a
// Content-Length beside a Transfer-Encoding, a length that is no plain number.
// Where the body ends, how it is coded or who sent it would then depend on
// which reading is taken, and what follows the head could pass for a request
// of its own. Nothing when the head is clear.
std::optional<WebResponse> ambiguous_head_refusal(const RequestHead& head);

// A refusal for a body that a body route will not read: compressed, in a
// transfer coding other than chunked, or longer than `most_bytes`. Nothing
// when the body may be read.
std::optional<WebResponse> unreadable_body_refusal(const RequestHead& head, size_t most_bytes);

// True when the client wants the connection kept after the answer: HTTP/1.1
// unless it says "close", HTTP/1.0 only when it asks for "keep-alive".
bool client_keeps_connection(const RequestHead& head);
