/*
 * Turns 32-bit floats, colours and strings into the text that the configuration file and messages
 * use. Float output starts in shortest_digits, which splits the shortest round-trip scientific
 * text from std::to_chars into a sign, a digit string and a power of ten. float_json_text and
 * float_plain_text then pick a positional or an exponent layout by where the decimal point falls,
 * and positional writes out the digits, zeros and point. Colours convert between 0xRRGGBB and
 * "#rrggbb", and quoted_json_text escapes a string for JSON.
 */
#include "config/text_format.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace {

struct DecimalDigits {
    bool negative = false;
    std::string digits;  // without leading zeros, at least one digit
    int exponent = 0;    // the value is digits * 10^exponent
};

// Shortest round-trip digits of a finite float, as digits * 10^exponent.
DecimalDigits shortest_digits(float value) {
    char buffer[64];
    auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    (void)ec;
    std::string text(buffer, end);  // like "-1.2345e+02"
    DecimalDigits out;
    size_t pos = 0;
    if (text[pos] == '-') {
        out.negative = true;
        ++pos;
    }
    // For "-1.2345e+02" the digits become 12345 and exp10 is 2, so the exponent is 2 - 4 = -2,
    // because only the first digit stood before the point.
    size_t e = text.find('e');
    for (size_t i = pos; i < e; ++i) {
        if (text[i] != '.') out.digits.push_back(text[i]);
    }
    int exp10 = std::atoi(text.c_str() + e + 1);
    out.exponent = exp10 - static_cast<int>(out.digits.size() - 1);
    // Trailing zeros move into the exponent so the digits stay minimal, and one digit is always
    // kept, so zero stays "0".
    while (out.digits.size() > 1 && out.digits.back() == '0') {
        out.digits.pop_back();
        ++out.exponent;
    }
    return out;
}

std::string non_finite_text(float value) {
    if (std::isnan(value)) return "NaN";
    return value < 0 ? "-inf" : "inf";
}

// Writes digits * 10^exponent in positional form.
std::string positional(const DecimalDigits& d, bool whole_with_point_zero) {
    std::string out = d.negative ? "-" : "";
    int length = static_cast<int>(d.digits.size());
    int point = length + d.exponent;  // position of the decimal point in the digit string
    if (d.exponent >= 0) {
        out += d.digits;
        out.append(static_cast<size_t>(d.exponent), '0');
        if (whole_with_point_zero) out += ".0";
    } else if (point > 0) {
        out += d.digits.substr(0, point);
        out += '.';
        out += d.digits.substr(point);
    } else {
        out += "0.";
        out.append(static_cast<size_t>(-point), '0');
        out += d.digits;
    }
    return out;
}

}  // namespace

std::string float_json_text(float value) {
    if (!std::isfinite(value)) return non_finite_text(value);
    DecimalDigits d = shortest_digits(value);
    // Zero is handled before the layout so that -0.0 keeps its sign and gets ".0".
    if (d.digits == "0") return d.negative ? "-0.0" : "0.0";
    int length = static_cast<int>(d.digits.size());
    int point = length + d.exponent;
    // 1e-7 has point -6 and 1.5e20 has point 21, so both take the exponent form below, where point
    // - 1 is the power of the first digit: "1.5e20".
    if (point > -5 && point <= 16) return positional(d, true);
    std::string out = d.negative ? "-" : "";
    out += d.digits[0];
    if (length > 1) {
        out += '.';
        out += d.digits.substr(1);
    }
    out += 'e';
    out += std::to_string(point - 1);
    return out;
}

std::string float_plain_text(float value) {
    if (!std::isfinite(value)) return non_finite_text(value);
    DecimalDigits d = shortest_digits(value);
    if (d.digits == "0") return d.negative ? "-0" : "0";
    return positional(d, false);
}

std::string fixed_text(double value, int decimals) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

uint32_t parse_color_text(const std::string& text) {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '#') digits.remove_prefix(1);
    // Any length other than six digits gives the grey fallback.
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
        // Each digit shifts in four bits: "#1a2B3c" gives 0x1A2B3C.
        rgb = rgb << 4 | static_cast<uint32_t>(nibble);
    }
    return rgb;
}

std::string color_text(uint32_t rgb) {
    char buffer[8];
    // The mask keeps the low 24 bits, so the buffer always holds "#", six digits and the
    // terminator.
    std::snprintf(buffer, sizeof buffer, "#%06x", rgb & 0xFFFFFFu);
    return buffer;
}

std::string quoted_json_text(const std::string& text) {
    std::string out = "\"";
    // Reading unsigned char lets bytes from 0x80 up, such as UTF-8, pass through unchanged.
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
                    char buffer[8];
                    std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                    out += buffer;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}
