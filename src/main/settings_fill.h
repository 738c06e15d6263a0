#pragma once

#include <string>
#include <vector>

#include "config/config.h"
#include "main/app_window.h"

// Writes the settings values and the `tiles` model of the window from a
// configuration, as the settings dialog edits them.
void fill_settings_properties(AppWindow& window, const Config& config,
                              const std::vector<std::string>& device_names);
