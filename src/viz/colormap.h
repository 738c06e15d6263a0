#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

struct Rgb {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    bool operator==(const Rgb&) const = default;
};

struct ColorStop {
    float position = 0.0f;  // 0..1, rising along the list
    Rgb color;
};

// 256 entries: index 0 is the colour of the lowest level, 255 of the highest.
using ColorTable = std::array<Rgb, 256>;

// "heat"; "gray", "grey" or "grayscale"; "magma"; anything else, compared byte
// for byte, is inferno.
const std::vector<ColorStop>& colormap_stops(std::string_view name);

// Linear interpolation between the stops, each channel rounded half away from zero.
ColorTable build_color_table(const std::vector<ColorStop>& stops);

ColorTable color_table_for(std::string_view name);
