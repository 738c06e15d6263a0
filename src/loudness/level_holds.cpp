#include "loudness/level_holds.h"

#include <cmath>

namespace {

float held(float hold, float fall, float value) {
    // fmax ignores a NaN argument, so a broken value never wipes out the hold.
    return std::fmax(std::fmax(hold - fall, value), kNoLevel);
}

}  // namespace

void step_holds(LevelHolds& holds, float dt, float tp_interval, float momentary, float dba) {
    holds.tp_short = held(holds.tp_short, kTpShortFall * dt, tp_interval);
    holds.tp_long = held(holds.tp_long, kSlowHoldFall * dt, tp_interval);
    holds.lufs_long = held(holds.lufs_long, kSlowHoldFall * dt, momentary);
    holds.dba_long = held(holds.dba_long, kSlowHoldFall * dt, dba);
}
