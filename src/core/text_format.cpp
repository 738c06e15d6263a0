#include "core/text_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace {

struct DecimalDigits {
    bool negative = false;
    // Without leading or trailing zeros, at least one digit; a double needs at
    // most 17 to read back as itself.
    char digits[17] = {};
    int count = 0;
    int exponent = 0;  // the value is digits * 10^exponent

    std::string_view text() const { return {digits, static_cast<size_t>(count)}; }
    bool is_zero() const { return count == 1 && digits[0] == '0'; }
};

// Shortest round-trip digits of a finite value, as digits * 10^exponent.
template <class F>
DecimalDigits shortest_digits(F value) {
    char buffer[64];
    auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    (void)ec;  // 64 characters hold every double
    std::string_view text(buffer, static_cast<size_t>(end - buffer));  // like "-1.2345e+02"
    DecimalDigits out;
    size_t pos = 0;
    if (text[pos] == '-') {
        out.negative = true;
        ++pos;
    }
    for (; text[pos] != 'e'; ++pos) {
        if (text[pos] != '.') out.digits[out.count++] = text[pos];
    }
    // The exponent always has its sign and at least two digits.
    const bool exponent_negative = text[pos + 1] == '-';
    int exp10 = 0;
    for (pos += 2; pos < text.size(); ++pos) exp10 = exp10 * 10 + (text[pos] - '0');
    out.exponent = (exponent_negative ? -exp10 : exp10) - (out.count - 1);
    while (out.count > 1 && out.digits[out.count - 1] == '0') {
        --out.count;
        ++out.exponent;
    }
    return out;
}

std::string non_finite_text(double value) {
    if (std::isnan(value)) return "NaN";
    return value < 0 ? "-inf" : "inf";
}

// `value` in lower-case hexadecimal, padded with zeros to `width` digits.
std::string hex_digits(uint32_t value, size_t width) {
    char buffer[8];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, 16);
    (void)ec;
    std::string digits(buffer, end);
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    return digits;
}

void append_integer(std::string& out, long long value) {
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)ec;
    out.append(buffer, end);
}

std::string integer_text(long long value) {
    std::string out;
    append_integer(out, value);
    return out;
}

// Appends digits * 10^exponent in positional form.
void append_positional(std::string& out, const DecimalDigits& d, bool whole_with_point_zero) {
    if (d.negative) out += '-';
    const std::string_view digits = d.text();
    int point = d.count + d.exponent;  // position of the decimal point in the digit string
    if (d.exponent >= 0) {
        out += digits;
        out.append(static_cast<size_t>(d.exponent), '0');
        if (whole_with_point_zero) out += ".0";
    } else if (point > 0) {
        out += digits.substr(0, static_cast<size_t>(point));
        out += '.';
        out += digits.substr(static_cast<size_t>(point));
    } else {
        out += "0.";
        out.append(static_cast<size_t>(-point), '0');
        out += digits;
    }
}

// Appends the JSON layout shared by the file and the API: positional with
// ".0" on whole numbers while the point lies within reach, otherwise one
// digit, the rest after a point, and an exponent without "+" or leading zeros.
void append_json_layout(std::string& out, const DecimalDigits& d) {
    if (d.is_zero()) {
        out += d.negative ? "-0.0" : "0.0";
        return;
    }
    int point = d.count + d.exponent;
    if (point > -5 && point <= 16) {
        append_positional(out, d, true);
        return;
    }
    if (d.negative) out += '-';
    out += d.digits[0];
    if (d.count > 1) {
        out += '.';
        out += d.text().substr(1);
    }
    out += 'e';
    append_integer(out, point - 1);
}

// The power of ten of the first significant digit of a literal, with the
// exponent part saturated: enough to tell an overflow from an underflow.
long long decimal_order(std::string_view literal) {
    size_t pos = 0;
    if (pos < literal.size() && (literal[pos] == '-' || literal[pos] == '+')) ++pos;
    size_t mantissa_end = literal.find_first_of("eE", pos);
    if (mantissa_end == std::string_view::npos) mantissa_end = literal.size();
    std::string_view mantissa = literal.substr(pos, mantissa_end - pos);
    size_t point = mantissa.find('.');
    std::string_view whole = mantissa.substr(0, point);
    std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : mantissa.substr(point + 1);
    long long order;
    if (size_t first = whole.find_first_not_of('0'); first != std::string_view::npos) {
        order = static_cast<long long>(whole.size() - 1 - first);
    } else if (size_t first = fraction.find_first_not_of('0'); first != std::string_view::npos) {
        order = -static_cast<long long>(first + 1);
    } else {
        return std::numeric_limits<long long>::min() / 2;  // zero
    }
    pos = mantissa_end + 1;
    if (pos >= literal.size()) return order;
    bool negative = literal[pos] == '-';
    if (literal[pos] == '-' || literal[pos] == '+') ++pos;
    long long exponent = 0;
    for (; pos < literal.size(); ++pos) {
        exponent = std::min<long long>(exponent * 10 + (literal[pos] - '0'), 1'000'000'000);
    }
    return order + (negative ? -exponent : exponent);
}

template <class F>
F from_literal(std::string_view literal) {
    F value = 0;
    const char* begin = literal.data();
    const char* end = literal.data() + literal.size();
    bool negative = begin != end && *begin == '-';
    // from_chars reads "-" itself but no "+"; JSON has none in front anyway.
    if (begin != end && *begin == '+') ++begin;
    auto [ptr, ec] = std::from_chars(begin, end, value);
    (void)ptr;
    if (ec == std::errc::result_out_of_range) {
        F magnitude = decimal_order(literal) > 0 ? std::numeric_limits<F>::infinity() : F(0);
        return negative ? -magnitude : magnitude;
    }
    return value;
}

}  // namespace

std::string float_json_text(float value) {
    if (!std::isfinite(value)) return non_finite_text(value);
    std::string out;
    append_json_layout(out, shortest_digits(value));
    return out;
}

void append_double_json_text(std::string& out, double value) {
    if (std::isfinite(value)) {
        append_json_layout(out, shortest_digits(value));
    } else {
        out += "null";
    }
}

std::string double_json_text(double value) {
    std::string out;
    append_double_json_text(out, value);
    return out;
}

std::string float_plain_text(float value) {
    if (!std::isfinite(value)) return non_finite_text(value);
    DecimalDigits d = shortest_digits(value);
    if (d.is_zero()) return d.negative ? "-0" : "0";
    std::string out;
    append_positional(out, d, false);
    return out;
}

std::string fixed_text(double value, int decimals) {
    if (!std::isfinite(value)) return non_finite_text(value);
    // The largest double has 309 digits before the point.
    std::string buffer(static_cast<size_t>(320 + std::max(decimals, 0)), '\0');
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                   std::chars_format::fixed, std::max(decimals, 0));
    (void)ec;
    buffer.resize(static_cast<size_t>(end - buffer.data()));
    return buffer;
}

std::string whole_number_text(double value) {
    if (!std::isfinite(value)) return non_finite_text(value);
    // Up to 2^53 every whole double is an exact 64-bit integer; beyond that
    // the fixed form with no decimals writes the value exactly.
    if (std::fabs(value) < 9007199254740992.0)
        return integer_text(round_saturating<int64_t>(value));
    return fixed_text(std::round(value), 0);
}

double double_from_literal(std::string_view literal) { return from_literal<double>(literal); }

float float_from_literal(std::string_view literal) { return from_literal<float>(literal); }

uint32_t parse_color_text(const std::string& text) {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '#') digits.remove_prefix(1);
    if (digits.size() != 6) return 0x888888;
    uint32_t rgb = 0;
    for (char c : digits) {
        int nibble;
        if (c >= '0' && c <= '9')
            nibble = c - '0';
        else if (c >= 'a' && c <= 'f')
            nibble = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            nibble = c - 'A' + 10;
        else
            return 0x888888;
        rgb = rgb << 4 | static_cast<uint32_t>(nibble);
    }
    return rgb;
}

std::string color_text(uint32_t rgb) { return "#" + hex_digits(rgb & 0xFFFFFFu, 6); }

std::string zero_padded(unsigned value, int width) {
    char buffer[16];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)ec;
    std::string digits(buffer, end);
    if (static_cast<int>(digits.size()) < width) digits.insert(0, width - digits.size(), '0');
    return digits;
}

std::string quoted_json_text(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u" + hex_digits(c, 4);
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}
