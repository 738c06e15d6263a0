#pragma once

#include <array>
#include <cstdint>

// One second-order section with a symmetric numerator (b2 equals b0), run in
// transposed direct form II in single precision.
struct Biquad {
    float b0 = 1.0f;
    float b1 = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
    float s1 = 0.0f;
    float s2 = 0.0f;
};

inline float biquad_step(Biquad& q, float u) {
    const float y = q.b0 * u + q.s1;
    q.s1 = q.b1 * u - q.a1 * y + q.s2;
    q.s2 = q.b0 * u - q.a2 * y;
    return y;
}

// The A curve as three sections with gain 1 at 1 kHz.
struct AWeighting {
    std::array<Biquad, 3> sections;
};

// Bilinear transform without pre-warping, so the response bends away from the
// analog curve towards fs/2; coefficients are rounded to float before the 1 kHz
// gain is measured, so the gain matches what the filter really does.
AWeighting design_a_weighting(uint32_t sample_rate);

inline float a_weighting_step(AWeighting& filter, float x) {
    float y = biquad_step(filter.sections[0], x);
    y = biquad_step(filter.sections[1], y);
    return biquad_step(filter.sections[2], y);
}

// |H(e^jw)| of one section's stored coefficients, in double precision.
double biquad_magnitude(const Biquad& q, double omega);

// Magnitude response of the whole filter at `frequency` Hz, in dB.
double a_weighting_response_db(const AWeighting& filter, double frequency, uint32_t sample_rate);
