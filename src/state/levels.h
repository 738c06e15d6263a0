#pragma once

// The published loudness values. -120 means "no value yet"; every display treats
// a value at or below -119 as no value.
inline constexpr float kNoLevel = -120.0f;

struct Levels {
    float momentary = kNoLevel;
    float short_term = kNoLevel;
    float integrated = kNoLevel;
    float true_peak_db = kNoLevel;
    float dba = kNoLevel;
    float long_term = kNoLevel;
    float tp_short = kNoLevel;
    float tp_long = kNoLevel;
    float lufs_long = kNoLevel;
    float dba_long = kNoLevel;

    bool operator==(const Levels&) const = default;
};
