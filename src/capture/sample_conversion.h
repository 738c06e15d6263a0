#pragma once

#include <cstdint>

// One captured sample as a float of full scale -1..1.
inline float sample_to_float(int8_t x) { return static_cast<float>(x) / 128.0f; }
inline float sample_to_float(uint8_t x) { return (static_cast<float>(x) - 128.0f) / 128.0f; }
inline float sample_to_float(int16_t x) { return static_cast<float>(x) / 32768.0f; }
inline float sample_to_float(uint16_t x) { return (static_cast<float>(x) - 32768.0f) / 32768.0f; }
inline float sample_to_float(int32_t x) { return static_cast<float>(x) * 0x1p-31f; }
// The subtraction runs in float on purpose: the rounding of large values must
// match the signed 32-bit path.
inline float sample_to_float(uint32_t x) {
    return (static_cast<float>(x) - 2147483648.0f) * 0x1p-31f;
}
inline float sample_to_float(float x) { return x; }
inline float sample_to_float(double x) { return static_cast<float>(x); }
