/*
 * Checks and cleans UTF-8 with one decoder that gives the length of each well-formed sequence.
 * is_valid_utf8 walks the text with it and stops at the first bad byte. log_safe_text copies the
 * text while escaping control characters and replacing bad bytes.
 */
#include "web/log_safe_text.h"

#include <cstdint>
#include <cstdio>

namespace {

// Length of the well-formed UTF-8 sequence at `pos`, or 0 when it is not one.
size_t utf8_sequence_length(std::string_view text, size_t pos) {
    auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    uint8_t lead = byte(pos);
    if (lead < 0x80) return 1;
    size_t length = 0;
    // The second byte is bounded by low and high, so narrowing them for some lead bytes excludes
    // whole ranges; later bytes always take 80 to BF. For example, E0 9F 80 fails because 9F is
    // below A0.
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    if (pos + length > text.size()) return 0;
    if (byte(pos + 1) < low || byte(pos + 1) > high) return 0;
    for (size_t i = 2; i < length; ++i) {
        if (byte(pos + i) < 0x80 || byte(pos + i) > 0xBF) return 0;
    }
    return length;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    for (size_t pos = 0; pos < text.size();) {
        size_t length = utf8_sequence_length(text, pos);
        if (length == 0) return false;
        pos += length;
    }
    return true;
}

std::string log_safe_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        size_t length = utf8_sequence_length(text, pos);
        // Only the lead byte is replaced and skipped, so a broken sequence yields one U+FFFD per
        // byte, and decoding starts afresh at the next byte.
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++pos;
            continue;
        }
        auto c = static_cast<uint8_t>(text[pos]);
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
