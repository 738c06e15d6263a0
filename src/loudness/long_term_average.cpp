/*
 * Computes the per-publication smoothing factor and steps an exponential average kept in the
 * energy domain.
 */
#include "loudness/long_term_average.h"

#include <algorithm>
#include <cmath>

#include "state/levels.h"

float long_term_alpha(float dt, float window_secs) {
    const float window = std::fmax(window_secs, 0.1f);
    // E.g. dt 0.1 s and a 20 s window give 1 - e^-0.005, about 0.005.
    return std::clamp(1.0f - std::exp(-dt / window), 0.0f, 1.0f);
}

float step_long_term(LongTermAverage& average, float momentary, float alpha) {
    if (!average.avg && momentary == kNoLevel) return kNoLevel;
    // LUFS turns into energy as 10^(L/10), so -20 becomes 0.01; the 1e-12 floor below keeps log10
    // at -120 rather than -inf.
    const float energy = std::pow(10.0f, momentary / 10.0f);
    if (average.avg) {
        *average.avg += alpha * (energy - *average.avg);
    } else {
        average.avg = energy;
    }
    return 10.0f * std::log10(std::max(*average.avg, 1e-12f));
}
