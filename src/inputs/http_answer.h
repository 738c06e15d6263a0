#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/utf8.h"

// Status and body of a raw HTTP/1.0 answer. Header lines are not interpreted.
struct HttpAnswer {
    uint16_t status = 0;  // second word of the first line; 0 when missing or not a number
    std::string body;     // text after the first empty line, blanks at both ends removed
};

HttpAnswer parse_http_answer(std::string_view raw);
