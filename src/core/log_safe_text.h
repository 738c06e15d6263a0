#pragma once

#include <string>
#include <string_view>

#include "core/utf8.h"

// Text from a client made safe for one log line: control characters become
// \xNN, bytes that are not valid UTF-8 become U+FFFD.
std::string log_safe_text(std::string_view text);
