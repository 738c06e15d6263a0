#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "display/display_choice.h"

// A display the program chose itself on which Qt found no screen. Qt keeps its
// platform for life, so the program starts again in place to run offscreen and
// hands the display on through the environment: that start takes the display
// again only once it has changed.
struct FailedDisplay {
    std::string identity;  // DisplayChoice::identity
    std::string why;       // the device and what Qt said, for the log
};

// The environment variable that carries it.
inline constexpr char kFailedDisplayVariable[] = "KESTROLUX_FAILED_DISPLAY";

// The display of `choice`, with what Qt said while it looked for a screen there.
FailedDisplay failed_display(const DisplayChoice& choice,
                             const std::vector<std::string>& qt_messages);

// The variable's value, and back; nothing for a value that does not carry one.
std::string failed_display_text(const FailedDisplay& failed);
std::optional<FailedDisplay> parse_failed_display(std::string_view text);

// Whether `choice` is the display that failed, unchanged since.
bool is_failed_display(const DisplayChoice& choice, const std::optional<FailedDisplay>& failed);

// `choice`, or offscreen, waiting for another display, when it is the one that failed.
DisplayChoice avoiding_failed_display(DisplayChoice choice,
                                      const std::optional<FailedDisplay>& failed);
