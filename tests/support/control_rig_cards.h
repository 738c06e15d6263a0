#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The cards of the fake ALSA control device (alsa_control_rig.h), as a sound
// driver would expose them: raw controls such as "Capture Volume" index 1 or
// "Mic Boost Capture Volume", from which alsa-lib's simple mixer builds its
// elements. They live in the plugin library, which the tests link and
// alsa-lib loads: both see the same cards, so values written through alsa-lib
// are there when the test looks, and stay for the next open.
struct RigControl {
    std::string name;  // the full control name, e.g. "Capture Switch"
    uint32_t index = 0;
    bool is_switch = false;  // boolean; else an integer control from min to max
    long min = 0;
    long max = 1;
    std::vector<long> values;  // one per channel
    int write_error = 0;       // a negative error number: every write fails with it
};

struct RigCard {
    int32_t number = 0;  // opened as "hw:N"
    std::string name;
    std::vector<RigControl> controls;
};

// Replaces every card; an empty list leaves none.
void control_rig_set_cards(std::vector<RigCard> cards);
std::vector<RigCard> control_rig_cards();
