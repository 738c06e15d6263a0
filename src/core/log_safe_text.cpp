/*
 * Copies text one UTF-8 sequence at a time, replacing invalid bytes and escaping control bytes.
 */
#include "core/log_safe_text.h"

#include <cstdint>
#include <cstdio>

#include "core/utf8.h"

std::string log_safe_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        size_t length = utf8_sequence_length(text, pos);
        // A zero length is treated as one bad byte: it becomes U+FFFD, and the scan resumes at the
        // next byte.
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++pos;
            continue;
        }
        auto c = static_cast<uint8_t>(text[pos]);
        // DEL is escaped along with the C0 controls.
        if (length == 1 && (c < 0x20 || c == 0x7F)) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        } else {
            out.append(text.substr(pos, length));
        }
        pos += length;
    }
    return out;
}
