#pragma once

#include <functional>
#include <vector>

#include "display/display_choice.h"

// The display the program starts with and the environment it was chosen in.
struct DisplaySetup {
    DisplayEnvironment environment;
    DisplayChoice choice;
    // The displays on which the starts before this one in this run found no screen.
    std::vector<FailedDisplay> failed;
};

// Chooses the display of this machine from the environment, /sys and /dev,
// passing over the displays that failed while they have not changed, tells Qt
// through QT_QPA_PLATFORM and QT_QPA_FB_DRM and logs the choice. It changes the
// environment, so it runs before any other thread starts.
DisplaySetup set_up_display_platform();

// For a program that runs offscreen for want of a display: looks for one that
// is new or changed since it failed on a thread of its own and, once one can be
// used, logs it and calls `take_it`, which restarts the program onto it (Qt
// keeps its platform for life).
void watch_for_display(const DisplaySetup& setup, std::function<void()> take_it);
