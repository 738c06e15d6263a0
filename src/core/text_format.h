#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

// Every number text the program reads or writes goes through here. None of these
// functions consults the process locale: the UI toolkit switches the C library to
// the user's locale, where printf and strtod would use a decimal comma.

// Shortest text that reads back as the same 32-bit float, as the configuration
// file writes it: ".0" on whole numbers, exponent form for very large or very
// small magnitudes (1e-7, 1.5e20).
std::string float_json_text(float value);

// The same layout for a 64-bit value, as the web API writes numbers: the
// shortest text that reads back as the same double (9.999999747378752e-6,
// 1.0000000150474662e30, -90.0). Not finite: "null".
std::string double_json_text(double value);
// The same, appended to `out`: for answers that write many numbers.
void append_double_json_text(std::string& out, double value);

// Shortest text that reads back as the same 32-bit float, never with an
// exponent, no trailing ".0" (2.0 is "2"), full stop as decimal separator.
// Used for "{}" in messages and for the numbers the settings widgets show.
std::string float_plain_text(float value);

// Fixed number of decimals, correctly rounded from the exact value ("{:.1}",
// "{:.0}"); a negative value that rounds to zero keeps its sign ("-0.0").
std::string fixed_text(double value, int decimals);

// A whole number in decimal ("{}" of a whole value); beyond the 64-bit range
// the double is written out in full.
std::string whole_number_text(double value);

// A JSON number literal (already checked for its form) as the nearest double
// or float. Beyond the type's range: infinity with the literal's sign; below
// its smallest step: zero with the literal's sign.
double double_from_literal(std::string_view literal);
float float_from_literal(std::string_view literal);

// Rounds half away from zero and saturates at the integer type's bounds; NaN gives 0.
template <class Int>
Int round_saturating(double value) {
    if (std::isnan(value)) return 0;
    double rounded = std::round(value);
    constexpr double low = static_cast<double>(std::numeric_limits<Int>::min());
    // 2^bits as a double is exact; anything at or above it saturates.
    constexpr double high_exclusive =
        static_cast<double>(std::numeric_limits<Int>::max() / 2 + 1) * 2.0;
    if (rounded <= low) return std::numeric_limits<Int>::min();
    if (rounded >= high_exclusive) return std::numeric_limits<Int>::max();
    return static_cast<Int>(rounded);
}

// Truncates toward zero and saturates; NaN gives 0.
template <class Int>
Int truncate_saturating(double value) {
    if (std::isnan(value)) return 0;
    return round_saturating<Int>(std::trunc(value));
}

// 0xRRGGBB from "#rrggbb" or "rrggbb" (either case); anything else is 0x888888.
uint32_t parse_color_text(const std::string& text);

// "#rrggbb" in lower-case digits.
std::string color_text(uint32_t rgb);

// `value` in decimal, padded with leading zeros to at least `width` digits.
std::string zero_padded(unsigned value, int width);

// A text in double quotes with JSON escapes (quote, backslash, \b \t \n \f \r,
// other control characters as \u00xx); other bytes as they are.
std::string quoted_json_text(const std::string& text);
