#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <vector>

#include "display/display_choice.h"

// How long the program, running offscreen for want of a display, waits between
// two looks for one: a driver that loads late or a monitor switched on after
// the start is taken within a few seconds, and a look costs a few reads of sysfs.
inline constexpr std::chrono::seconds kDisplayLookPeriod{2};

// Chooses the display every `period`, passing over the displays that `failed`
// while they are unchanged, until the choice no longer waits for one, and
// gives that choice: a display that is new or changed. Nothing once `stop` is
// requested.
std::optional<DisplayChoice> wait_for_display(const DisplayEnvironment& environment,
                                              const std::filesystem::path& sys_root,
                                              const std::filesystem::path& dev_root,
                                              const DeviceProbe& probe,
                                              const std::vector<FailedDisplay>& failed,
                                              std::chrono::milliseconds period,
                                              std::stop_token stop);
