#pragma once

#include <functional>

#include "display/display_choice.h"

// The display the program starts with and the environment it was chosen in.
struct DisplaySetup {
    DisplayEnvironment environment;
    DisplayChoice choice;
};

// Chooses the display of this machine from the environment, /sys and /dev,
// tells Qt through QT_QPA_PLATFORM and QT_QPA_FB_DRM and logs the choice. It
// changes the environment, so it runs before any other thread starts.
DisplaySetup set_up_display_platform();

// For a program that runs offscreen for want of a display: looks for one on a
// thread of its own and, once one can be used, logs it and calls `take_it`,
// which restarts the program onto it (Qt keeps its platform for life).
void watch_for_display(const DisplayEnvironment& environment, std::function<void()> take_it);
