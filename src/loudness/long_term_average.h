#pragma once

#include <optional>

// Exponential average of the momentary loudness in the energy domain, stepped
// once per publication.
struct LongTermAverage {
    std::optional<float> avg;  // none until the first momentary value
};

// Factor per publication of `dt` seconds for a window of `window_secs`; windows
// below 0.1 s count as 0.1 s.
float long_term_alpha(float dt, float window_secs);

// Folds in one momentary value (-120 for none) and answers the long-term loudness
// in LUFS. The first value is taken as it is, so the display does not crawl up
// from silence after start; until the meter has one (its first 400 ms, or
// silence from the start) the average has none either and answers -120. Once
// it runs, a publication without a value counts as near silence.
float step_long_term(LongTermAverage& average, float momentary, float alpha);
