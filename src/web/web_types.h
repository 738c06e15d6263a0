#pragma once

#include <cstdint>
#include <optional>
#include <string>

// One request as the router sees it. The transport fills `body` only for the
// POST routes that take a body; everything else arrives with an empty body.
struct WebRequest {
    std::string method;                 // as in the request line: GET, POST, HEAD, ...
    std::string target;                 // raw request target, not decoded, query kept
    std::string body;                   // raw bytes; the router checks UTF-8 before use
    std::string host;                   // Host header, empty when absent
    std::optional<std::string> origin;  // Origin header, when the client sent one
};

// One answer. The builders set its one Content-Type.
struct WebResponse {
    uint16_t status = 200;
    const char* content_type = "";  // a literal, such as "application/json"
    std::string body;
};
