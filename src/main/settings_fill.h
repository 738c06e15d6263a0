#pragma once

#include <string>
#include <vector>

#include "config/config.h"
#include "config/saved_settings.h"
#include "main/app_window.h"

// Writes the settings values and the `tiles` model of the window from a
// configuration, as the settings dialog edits them.
void fill_settings_properties(AppWindow& window, const Config& config,
                              const std::vector<std::string>& device_names);

// The window's settings properties and tiles, both ways; writing touches only
// the settings in `keys`.
void write_dialog_settings(AppWindow& window, const DialogSettings& dialog,
                           DialogKeys keys = all_dialog_keys());
DialogSettings read_dialog_settings(const AppWindow& window);
std::vector<TileSetting> read_tiles(const RowModel& tiles);
