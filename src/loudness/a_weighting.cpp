/*
 * Builds the A curve from its four analog pole frequencies as three bilinear-transformed biquads,
 * two with a double zero at DC and a double pole and one with two real poles, then rescales the
 * first section so the cascade's float coefficients give gain 1 at 1 kHz. biquad_magnitude
 * evaluates a stored section and serves both that normalisation and a_weighting_response_db.
 */
#include "loudness/a_weighting.h"

#include <cmath>
#include <complex>
#include <numbers>

namespace {

// Pole frequencies of the IEC 61672 A curve, Hz.
constexpr double kF1 = 20.598997;
constexpr double kF2 = 107.65265;
constexpr double kF3 = 737.86223;
constexpr double kF4 = 12194.217;

struct Coefficients {
    double b0, b1, a0, a1, a2;
};

// Divides by a0 so the recursion has a leading denominator of 1; b2 is not stored because both
// section shapes give b2 equal to b0.
Biquad normalised(const Coefficients& c) {
    Biquad q;
    q.b0 = static_cast<float>(c.b0 / c.a0);
    q.b1 = static_cast<float>(c.b1 / c.a0);
    q.a1 = static_cast<float>(c.a1 / c.a0);
    q.a2 = static_cast<float>(c.a2 / c.a0);
    return q;
}

// s^2 / (s + w)^2 under s = K (z - 1) / (z + 1).
Coefficients double_zero_double_pole(double k, double w) {
    return {k * k, -2.0 * k * k, k * k + 2.0 * w * k + w * w, 2.0 * w * w - 2.0 * k * k,
            k * k - 2.0 * w * k + w * w};
}

// 1 / ((s + wa)(s + wb)) under the same transform.
Coefficients two_poles(double k, double wa, double wb) {
    const double sum = wa + wb;
    const double product = wa * wb;
    return {1.0, 2.0, k * k + sum * k + product, 2.0 * product - 2.0 * k * k,
            k * k - sum * k + product};
}

}  // namespace

double biquad_magnitude(const Biquad& q, double omega) {
    const std::complex<double> z1 = std::polar(1.0, -omega);
    const std::complex<double> z2 = z1 * z1;
    const double b0 = q.b0;
    const std::complex<double> num = b0 + double{q.b1} * z1 + b0 * z2;
    const std::complex<double> den = 1.0 + double{q.a1} * z1 + double{q.a2} * z2;
    return std::abs(num) / std::abs(den);
}

AWeighting design_a_weighting(uint32_t sample_rate) {
    constexpr double two_pi = 2.0 * std::numbers::pi;
    // K = 2 fs is the bilinear constant without pre-warping; e.g. at 48 kHz K = 96000.
    const double k = 2.0 * sample_rate;
    AWeighting filter;
    filter.sections[0] = normalised(double_zero_double_pole(k, two_pi * kF1));
    filter.sections[1] = normalised(double_zero_double_pole(k, two_pi * kF4));
    filter.sections[2] = normalised(two_poles(k, two_pi * kF2, two_pi * kF3));

    const double omega = two_pi * 1000.0 / sample_rate;
    double gain_at_1k = 1.0;
    for (const Biquad& q : filter.sections) gain_at_1k *= biquad_magnitude(q, omega);
    // Scaling b0 and b1 of one section also scales its b2, since b2 is read as b0, so the
    // cascade's 1 kHz gain becomes 1 up to float rounding.
    const float g = static_cast<float>(1.0 / gain_at_1k);
    filter.sections[0].b0 *= g;
    filter.sections[0].b1 *= g;
    return filter;
}

double a_weighting_response_db(const AWeighting& filter, double frequency, uint32_t sample_rate) {
    const double omega = 2.0 * std::numbers::pi * frequency / sample_rate;
    double magnitude = 1.0;
    for (const Biquad& q : filter.sections) magnitude *= biquad_magnitude(q, omega);
    return 20.0 * std::log10(magnitude);
}
