#pragma once

#include <string>
#include <string_view>

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates).
bool is_valid_utf8(std::string_view text);

// Text from a client made safe for one log line: control characters become
// \xNN, bytes that are not valid UTF-8 become U+FFFD.
std::string log_safe_text(std::string_view text);
