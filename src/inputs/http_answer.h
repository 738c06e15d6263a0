#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Status and body of a raw HTTP/1.0 answer. Header lines are not interpreted.
struct HttpAnswer {
    uint16_t status = 0;  // second word of the first line; 0 when missing or not a number
    std::string body;     // text after the first empty line, blanks at both ends removed
};

HttpAnswer parse_http_answer(std::string_view raw);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);
