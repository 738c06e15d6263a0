#include "number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/text_format.h"

namespace {

// Beyond 2^24 a float no longer holds every whole number, so the rounded
// value is written as the double it is instead of the float it would become.
constexpr double kExactFloatLimit = 16777216.0;

std::string shortest_double_text(double value) {
    char buffer[512];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (ec != std::errc()) return float_plain_text(static_cast<float>(value));
    std::string text(buffer, end);
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    return text;
}

}  // namespace

std::string number_setting_text(float value, int decimals) {
    double number;
    if (decimals == 0) {
        number = static_cast<double>(std::round(value));
    } else {
        number = std::round(static_cast<double>(value) * 10.0) / 10.0;
    }
    // A value that rounds to zero from below is shown as "0", not "-0".
    if (number == 0) number = 0;
    if (std::isfinite(number) && std::abs(number) >= kExactFloatLimit) {
        return shortest_double_text(number);
    }
    return float_plain_text(static_cast<float>(number));
}

float number_setting_step(float value, float delta, float minimum, float maximum) {
    return std::max(minimum, std::min(value + delta, maximum));
}
