#pragma once

#include <string>

// The text a number setting shows for its value: decimals 0 rounds to a whole
// number in 32-bit arithmetic, any other value to one decimal; both round
// halves away from zero. Written in the shortest form that reads back as the
// same float, full stop, no exponent, no trailing zeros ("2", "12.5", "-1").
std::string number_setting_text(float value, int decimals);

// One click of a number setting: value + delta kept inside minimum..maximum,
// in 32-bit floats. When minimum is above maximum the result is minimum.
float number_setting_step(float value, float delta, float minimum, float maximum);
