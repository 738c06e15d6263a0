/*
 * Builds single-channel float test tones. sine() samples amplitude · sin(2π · frequency · t) at t
 * = (start + i) / rate, and db_to_amplitude turns decibels into a linear factor, 10^(dB / 20).
 */
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

// Generated test signals, one channel of 32-bit floats.
inline std::vector<float> sine(double frequency, double amplitude, uint32_t rate, size_t count,
                               size_t start = 0) {
    std::vector<float> out(count);
    for (size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(start + i) / rate;
        out[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency * t));
    }
    return out;
}

inline double db_to_amplitude(double db) { return std::pow(10.0, db / 20.0); }
