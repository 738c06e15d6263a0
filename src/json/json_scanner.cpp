/*
 * Implements a pull scanner over a borrowed text view: typed readers advance one cursor,
 * containers are walked through open_*, next_* and read_key so a caller can read a document member
 * by member without building a tree, and read_value builds an nlohmann::json for free-form values.
 * A depth counter rises in open_* and falls when next_* consumes the closing bracket, which caps
 * nesting. Every failure becomes an Error naming a line and column derived from the cursor, and no
 * reader restores the cursor on failure.
 */
#include "json/json_scanner.h"

#include <cmath>

#include "core/text_format.h"
#include "core/utf8.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Encodes a code point as 1 to 4 UTF-8 bytes; e.g. U+00E9 gives 0xC3 0xA9 (0xC0|0x03, 0x80|0x29).
// Callers never pass a surrogate: lone halves are refused before this, and a pair combines to at
// most 0x10FFFF.
void append_utf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

}  // namespace

Error JsonScanner::position_error(const std::string& message, size_t index) const {
    size_t line = 1;
    size_t line_start = 0;
    size_t limit = std::min(index, text_.size());
    for (size_t i = 0; i < limit; ++i) {
        if (text_[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    size_t column = index >= text_.size() ? text_.size() - line_start : index - line_start + 1;
    return Error{message + " at line " + std::to_string(line) + " column " +
                 std::to_string(column)};
}

// Points at the character just consumed (pos_ - 1), for checks made after reading it; at pos_ 0 it
// uses index 0 so the subtraction cannot wrap.
Error JsonScanner::error(const std::string& message) const {
    return position_error(message, pos_ == 0 ? 0 : pos_ - 1);
}

Error JsonScanner::error_at_next(const std::string& message) const {
    return position_error(message, pos_);
}

// Only the four JSON whitespace bytes count; any other byte, including other Unicode spaces or a
// byte order mark, stops the skip and stays for the next reader to judge.
void JsonScanner::skip_whitespace() {
    while (pos_ < text_.size()) {
        char c = text_[pos_];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
        ++pos_;
    }
}

// Classifies by the first byte only: 't' or 'f' means boolean even for "tx", and the matching
// reader then reports the mismatch.
JsonScanner::Kind JsonScanner::peek_kind() {
    skip_whitespace();
    if (pos_ >= text_.size()) return Kind::end;
    char c = text_[pos_];
    switch (c) {
        case '{':
            return Kind::object;
        case '[':
            return Kind::array;
        case '"':
            return Kind::string;
        case 't':
        case 'f':
            return Kind::boolean;
        case 'n':
            return Kind::null;
        default:
            return (c == '-' || is_digit(c)) ? Kind::number : Kind::invalid;
    }
}

Result<std::string> JsonScanner::read_string() {
    skip_whitespace();
    if (pos_ >= text_.size()) return error_at_next("EOF while parsing a value");
    if (text_[pos_] != '"') return error_at_next("expected value");
    ++pos_;
    std::string out;
    for (;;) {
        if (pos_ >= text_.size()) return error_at_next("EOF while parsing a string");
        auto c = static_cast<unsigned char>(text_[pos_]);
        if (c == '"') {
            ++pos_;
            return out;
        }
        // Raw bytes below 0x20, such as a literal newline or tab, must be escaped in JSON, so they
        // end the parse.
        if (c < 0x20) {
            return error_at_next(
                "control character (\\u0000-\\u001F) found while parsing a string");
        }
        if (c != '\\') {
            // A length of 0 marks a malformed or truncated sequence; a valid one is copied whole,
            // so a multi-byte character is never split.
            size_t length = utf8_sequence_length(text_, pos_);
            if (length == 0) return error_at_next("invalid UTF-8 in string");
            out.append(text_.substr(pos_, length));
            pos_ += length;
            continue;
        }
        // The escape letter is consumed before the switch, so error() in the cases below points at
        // that letter.
        ++pos_;
        if (pos_ >= text_.size()) return error_at_next("EOF while parsing a string");
        char escape = text_[pos_++];
        switch (escape) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                // Reads exactly four hex digits and advances only on success, so a failed read
                // leaves pos_ on the first digit for error_at_next.
                auto read_hex4 = [&]() -> std::optional<uint32_t> {
                    if (pos_ + 4 > text_.size()) return std::nullopt;
                    uint32_t value = 0;
                    for (int k = 0; k < 4; ++k) {
                        char h = text_[pos_ + k];
                        int nibble;
                        if (is_digit(h))
                            nibble = h - '0';
                        else if (h >= 'a' && h <= 'f')
                            nibble = h - 'a' + 10;
                        else if (h >= 'A' && h <= 'F')
                            nibble = h - 'A' + 10;
                        else
                            return std::nullopt;
                        value = value << 4 | static_cast<uint32_t>(nibble);
                    }
                    pos_ += 4;
                    return value;
                };
                auto first = read_hex4();
                if (!first) return error_at_next("invalid escape");
                uint32_t code = *first;
                // A low half (DC00 to DFFF) cannot start a pair, so it is refused on its own.
                if (code >= 0xDC00 && code <= 0xDFFF)
                    return error("lone leading surrogate in hex escape");
                if (code >= 0xD800 && code <= 0xDBFF) {
                    if (text_.substr(pos_, 2) != "\\u")
                        return error("unexpected end of hex escape");
                    pos_ += 2;
                    auto second = read_hex4();
                    if (!second) return error_at_next("invalid escape");
                    if (*second < 0xDC00 || *second > 0xDFFF)
                        return error("invalid unicode code point");
                    code = 0x10000 + ((code - 0xD800) << 10) + (*second - 0xDC00);
                }
                append_utf8(out, code);
                break;
            }
            default:
                // Any other letter, such as \x or \', is not a JSON escape.
                return error("invalid escape");
        }
    }
}

// Checks the JSON number grammar while scanning (optional minus, no leading zeros, digits required
// after '.' and after the exponent marker and its optional sign), then records the literal, its
// double and, for integers, an exact 64-bit magnitude.
Result<JsonScanner::Number> JsonScanner::read_number() {
    skip_whitespace();
    size_t start = pos_;
    Number number;
    if (pos_ < text_.size() && text_[pos_] == '-') {
        number.negative = true;
        ++pos_;
    }
    if (pos_ >= text_.size()) return error_at_next("EOF while parsing a value");
    // After the optional minus a digit is required, so "-" alone or "-.5" fails here.
    if (!is_digit(text_[pos_])) return error_at_next("invalid number");
    // A leading zero must stand alone: "0" and "0.5" pass, "01" fails at the second digit.
    if (text_[pos_] == '0') {
        ++pos_;
        if (pos_ < text_.size() && is_digit(text_[pos_])) return error_at_next("invalid number");
    } else {
        while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    }
    // A fraction or exponent clears this below, so "1e2" counts as floating point even though its
    // value is whole.
    number.is_integer = true;
    if (pos_ < text_.size() && text_[pos_] == '.') {
        number.is_integer = false;
        ++pos_;
        if (pos_ >= text_.size()) return error_at_next("EOF while parsing a value");
        if (!is_digit(text_[pos_])) return error_at_next("invalid number");
        while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        number.is_integer = false;
        ++pos_;
        if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
        if (pos_ >= text_.size()) return error_at_next("EOF while parsing a value");
        if (!is_digit(text_[pos_])) return error_at_next("invalid number");
        while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    }
    number.text = std::string(text_.substr(start, pos_ - start));
    number.value = double_from_literal(number.text);
    if (number.is_integer) {
        // The magnitude skips the sign; the check before each multiply stops at the first digit
        // that would pass UINT64_MAX, e.g. 18446744073709551615 fits and 18446744073709551616 sets
        // fits_64_bits false.
        std::string_view digits = std::string_view(number.text).substr(number.negative ? 1 : 0);
        uint64_t magnitude = 0;
        number.fits_64_bits = true;
        for (char d : digits) {
            uint64_t digit = static_cast<uint64_t>(d - '0');
            if (magnitude > (UINT64_MAX - digit) / 10) {
                number.fits_64_bits = false;
                break;
            }
            magnitude = magnitude * 10 + digit;
        }
        number.magnitude = magnitude;
    }
    return number;
}

// Matches the exact word with no check of what follows, so "truex" consumes "true" and the
// leftover 'x' is reported by the next step, as a missing comma or as trailing characters.
Result<bool> JsonScanner::read_boolean() {
    skip_whitespace();
    for (auto [word, value] : {std::pair{std::string_view("true"), true}, {"false", false}}) {
        if (text_.substr(pos_, word.size()) == word) {
            pos_ += word.size();
            return value;
        }
    }
    return error_at_next("expected ident");
}

// Like read_boolean, only the four letters are matched.
Status JsonScanner::read_null() {
    skip_whitespace();
    if (text_.substr(pos_, 4) == "null") {
        pos_ += 4;
        return ok_status();
    }
    return error_at_next("expected ident");
}

// Counts nesting before the bracket is consumed, so the 65th open bracket in a row fails with the
// error pointing at that bracket.
Status JsonScanner::enter() {
    if (++depth_ > kMaxDepth) return error_at_next("recursion limit exceeded");
    return ok_status();
}

Status JsonScanner::open_object() {
    skip_whitespace();
    if (auto entered = enter(); !entered) return entered;
    // The byte at the cursor is skipped whatever it is, so this must only follow a peek_kind that
    // answered object.
    ++pos_;  // the caller saw "{"
    return ok_status();
}

// Call with first=true once right after open_object and false after each member; the closing brace
// ends the object and lowers the depth, so "{}" answers false at once, while "{"a":1,}" fails at
// the '}' after the comma.
Result<bool> JsonScanner::next_member(bool first) {
    skip_whitespace();
    if (pos_ >= text_.size()) return error_at_next("EOF while parsing an object");
    char c = text_[pos_];
    if (c == '}') {
        ++pos_;
        leave();
        return false;
    }
    if (!first) {
        if (c != ',') return error_at_next("expected `,` or `}`");
        ++pos_;
        skip_whitespace();
        if (pos_ < text_.size() && text_[pos_] == '}') return error_at_next("trailing comma");
    }
    return true;
}

// Requires a quoted key, then the colon; whitespace before the colon is skipped here and
// whitespace after it by the value's reader.
Result<std::string> JsonScanner::read_key() {
    skip_whitespace();
    if (pos_ >= text_.size()) return error_at_next("EOF while parsing an object");
    if (text_[pos_] != '"') return error_at_next("key must be a string");
    auto key = read_string();
    if (!key) return key;
    skip_whitespace();
    if (pos_ >= text_.size()) return error_at_next("EOF while parsing an object");
    if (text_[pos_] != ':') return error_at_next("expected `:`");
    ++pos_;
    return key;
}

Status JsonScanner::open_array() {
    skip_whitespace();
    if (auto entered = enter(); !entered) return entered;
    ++pos_;  // the caller saw "["
    return ok_status();
}

// Same protocol as next_member with ']': "[1,2]" answers true, true, then false; "[,1]" passes
// here with first=true and the element reader then refuses the comma as "expected value".
Result<bool> JsonScanner::next_element(bool first) {
    skip_whitespace();
    if (pos_ >= text_.size()) return error_at_next("EOF while parsing a list");
    char c = text_[pos_];
    if (c == ']') {
        ++pos_;
        leave();
        return false;
    }
    if (!first) {
        if (c != ',') return error_at_next("expected `,` or `]`");
        ++pos_;
        skip_whitespace();
        if (pos_ < text_.size() && text_[pos_] == ']') return error_at_next("trailing comma");
    }
    return true;
}

// Builds and discards a full value, so skipping enforces the same grammar and depth limit as
// reading.
Status JsonScanner::skip_value() {
    auto value = read_value();
    if (!value) return value.error();
    return ok_status();
}

// Starts from the scanner's current depth, so a value read inside an open container counts toward
// the same 64-level limit.
Result<nlohmann::json> JsonScanner::read_value() { return read_value_at_depth(); }

// Dispatches on peek_kind and recurses for members and elements; enter() bounds the recursion at
// 64 container levels.
Result<nlohmann::json> JsonScanner::read_value_at_depth() {
    switch (peek_kind()) {
        case Kind::end:
            return error_at_next("EOF while parsing a value");
        case Kind::invalid:
            return error_at_next("expected value");
        case Kind::null: {
            if (auto s = read_null(); !s) return s.error();
            return nlohmann::json(nullptr);
        }
        case Kind::boolean: {
            auto b = read_boolean();
            if (!b) return b.error();
            return nlohmann::json(b.value());
        }
        case Kind::string: {
            auto s = read_string();
            if (!s) return s.error();
            return nlohmann::json(std::move(s.value()));
        }
        case Kind::number: {
            auto n = read_number();
            if (!n) return n.error();
            const Number& number = n.value();
            // Non-negative integers that fit become unsigned; negatives down to
            // -9223372036854775808 (magnitude INT64_MAX + 1) become int64, computed as 0 -
            // magnitude in unsigned arithmetic, which C++20 converts modulo 2^64 to the negative
            // value; "-0" becomes the integer 0. Larger integers fall through to double.
            if (number.is_integer && number.fits_64_bits) {
                if (!number.negative) return nlohmann::json(number.magnitude);
                if (number.magnitude <= static_cast<uint64_t>(INT64_MAX) + 1) {
                    return nlohmann::json(static_cast<int64_t>(0 - number.magnitude));
                }
            }
            // A literal whose double is not finite, such as 1e400, is refused; error() points at
            // its last character.
            if (!std::isfinite(number.value)) return error("number out of range");
            return nlohmann::json(number.value);
        }
        case Kind::object: {
            if (auto s = open_object(); !s) return s.error();
            nlohmann::json object = nlohmann::json::object();
            for (bool first = true;; first = false) {
                auto more = next_member(first);
                if (!more) return more.error();
                if (!more.value()) return object;
                auto key = read_key();
                if (!key) return key.error();
                if (object.contains(key.value())) return error("duplicate key");
                auto member = read_value_at_depth();
                if (!member) return member;
                object[key.value()] = std::move(member.value());
            }
        }
        case Kind::array: {
            if (auto s = open_array(); !s) return s.error();
            nlohmann::json array = nlohmann::json::array();
            for (bool first = true;; first = false) {
                auto more = next_element(first);
                if (!more) return more.error();
                if (!more.value()) return array;
                auto element = read_value_at_depth();
                if (!element) return element;
                array.push_back(std::move(element.value()));
            }
        }
    }
    // Each case above returns, so this only keeps every path returning a value.
    return error_at_next("expected value");
}

// Only whitespace may follow the top-level value.
Status JsonScanner::expect_end() {
    skip_whitespace();
    if (pos_ < text_.size()) return error_at_next("trailing characters");
    return ok_status();
}

namespace {

// A message quotes at most the start of a literal: a number of any length in a
// request body must not make the answer or the log line as long.
constexpr size_t kMostQuotedLiteral = 40;

// Cuts by bytes, and number literals hold only ASCII; e.g. a 50-digit integer shows its first 40
// digits followed by an ellipsis.
std::string quoted_literal(const std::string& text) {
    if (text.size() <= kMostQuotedLiteral) return "`" + text + "`";
    return "`" + text.substr(0, kMostQuotedLiteral) + "…`";
}

}  // namespace

// Integers too long for 64 bits are called floating point, as is any literal with a fraction or
// exponent.
std::string describe_number(const JsonScanner::Number& number) {
    if (number.is_integer && number.fits_64_bits) return "integer " + quoted_literal(number.text);
    return "floating point " + quoted_literal(number.text);
}
