#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

// Shortest text that reads back as the same 32-bit float, as the configuration
// file writes it: ".0" on whole numbers, exponent form for very large or very
// small magnitudes (1e-7, 1.5e20).
std::string float_json_text(float value);

// Shortest text that reads back as the same 32-bit float, never with an
// exponent, no trailing ".0" (2.0 is "2"), full stop as decimal separator.
// Used for "{}" in messages and for the numbers the settings widgets show.
std::string float_plain_text(float value);

// Fixed number of decimals, correctly rounded ("{:.1}", "{:.0}").
std::string fixed_text(double value, int decimals);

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

// A text in double quotes with JSON escapes (quote, backslash, \b \t \n \f \r,
// other control characters as \u00xx); other bytes as they are.
std::string quoted_json_text(const std::string& text);
