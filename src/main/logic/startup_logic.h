#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/config.h"

// Demo mode: "--demo" as any argument (the program path included), or
// KESTROLUX_DEMO present in the environment with any value.
bool demo_requested(const std::vector<std::string>& arguments, bool demo_variable_present);

// Refresh timer period in whole milliseconds: max(16, 1000 / frame_rate).
int refresh_period_ms(uint32_t frame_rate);

// The settings-page hint at the foot of the level panel.
std::string settings_hint(const std::string& address, uint16_t port, bool demo);

// ["a", "b"] with the names quoted and escaped.
std::string device_list_text(const std::vector<std::string>& names);

// The eight colours offered for the tiles, 0xRRGGBB.
const std::vector<uint32_t>& tile_palette_colors();

inline constexpr const char* kVersionText = "0.3.20";
