#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

// The parts of a plain http:// URL that a request needs. Nothing is decoded.
struct HttpUrl {
    std::string host;  // without the port
    uint16_t port = 80;
    std::string path;  // from the first "/" on, query included; "/" when absent
};

// Splits "http://host[:port][/path]". Anything but the exact lower-case scheme
// "http://" fails with "nur http:// wird unterstützt". An empty or unreadable
// port means 80.
Result<HttpUrl> parse_http_url(std::string_view url);

// A decimal 16-bit number with an optional leading "+", nothing else.
std::optional<uint16_t> parse_u16_decimal(std::string_view text);
