#pragma once

#include "state/levels.h"

// Peak and level holds that fall back slowly, stepped once per publication.
struct LevelHolds {
    float tp_short = kNoLevel;
    float tp_long = kNoLevel;
    float lufs_long = kNoLevel;
    float dba_long = kNoLevel;
};

// Fall rates in dB per second of audio.
inline constexpr float kTpShortFall = 90.0f;
inline constexpr float kSlowHoldFall = 2.5f;

// One publication of `dt` seconds: each hold falls by its rate and is raised to
// the new value. A value that is not a number leaves the fallen hold; nothing
// goes below -120.
void step_holds(LevelHolds& holds, float dt, float tp_interval, float momentary, float dba);
