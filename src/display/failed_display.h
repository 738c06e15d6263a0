#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "display/display_choice.h"

// The displays the program chose itself on which Qt found no screen in this
// run. Qt keeps its platform for life, so the program starts again in place to
// try the next display or to run offscreen, and hands them on through the
// environment: no start of this run takes one of them again before it changed.

// The environment variable that carries them.
inline constexpr char kFailedDisplayVariable[] = "KESTROLUX_FAILED_DISPLAY";

// The display of `choice`, with what Qt said while it looked for a screen there.
FailedDisplay failed_display(const DisplayChoice& choice,
                             const std::vector<std::string>& qt_messages);

// The variable's value, two lines a display (its identity, then why), and back;
// what does not carry a display is left out.
std::string failed_displays_text(const std::vector<FailedDisplay>& failed);
std::vector<FailedDisplay> parse_failed_displays(std::string_view text);
