#pragma once

#include <cstddef>
#include <string_view>

// Length of the well-formed UTF-8 sequence at `pos` (1 to 4), or 0 when the bytes
// there are not one (overlong forms, surrogates and code points above U+10FFFF
// included).
size_t utf8_sequence_length(std::string_view text, size_t pos);

bool is_valid_utf8(std::string_view text);
