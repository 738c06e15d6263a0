/*
 * Expands named colour ramps, given as stop lists, into 256-entry lookup tables. colormap_stops
 * picks a list by name. For each index, build_color_table finds the first stop at or beyond that
 * index's position and blends it channel by channel with the stop before it.
 */
#include "viz/colormap.h"

#include <algorithm>
#include <cmath>

namespace {

// Splits a packed 24-bit value into its three high-to-low bytes; each cast keeps only the low 8
// bits.
constexpr Rgb hex(uint32_t value) {
    return {static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value)};
}

const std::vector<ColorStop> kInferno = {
    {0.0f, hex(0x000004)},  {0.15f, hex(0x280b54)}, {0.3f, hex(0x65156e)}, {0.5f, hex(0x9f2a63)},
    {0.65f, hex(0xd44842)}, {0.8f, hex(0xf57d15)},  {0.9f, hex(0xfac127)}, {1.0f, hex(0xfcffa4)},
};
const std::vector<ColorStop> kMagma = {
    {0.0f, hex(0x000004)},  {0.15f, hex(0x1c1044)}, {0.3f, hex(0x4f127b)}, {0.5f, hex(0x812581)},
    {0.65f, hex(0xb5367a)}, {0.8f, hex(0xe55064)},  {0.9f, hex(0xfb8761)}, {1.0f, hex(0xfcfdbf)},
};
const std::vector<ColorStop> kHeat = {
    {0.0f, hex(0x000000)}, {0.35f, hex(0x8c0000)}, {0.6f, hex(0xff3c00)},
    {0.8f, hex(0xffb400)}, {1.0f, hex(0xffffff)},
};
const std::vector<ColorStop> kGray = {{0.0f, hex(0x000000)}, {1.0f, hex(0xffffff)}};

// Rounds and then clamps to 0..255, because f may fall outside 0..1 before the first stop or
// between coincident stops.
uint8_t blend_channel(uint8_t from, uint8_t to, float f) {
    float value = std::round(static_cast<float>(from) +
                             (static_cast<float>(to) - static_cast<float>(from)) * f);
    if (!(value > 0.0f)) return 0;
    if (value >= 255.0f) return 255;
    return static_cast<uint8_t>(value);
}

}  // namespace

const std::vector<ColorStop>& colormap_stops(std::string_view name) {
    if (name == "heat") return kHeat;
    if (name == "gray" || name == "grey" || name == "grayscale") return kGray;
    if (name == "magma") return kMagma;
    return kInferno;
}

ColorTable build_color_table(const std::vector<ColorStop>& stops) {
    ColorTable table{};
    if (stops.empty()) return table;
    for (size_t i = 0; i < table.size(); ++i) {
        // Index i maps to i / 255, so index 0 is exactly 0 and index 255 is 1; the min keeps
        // rounding from going past 1.
        float t = std::min(static_cast<float>(i) / 255.0f, 1.0f);
        size_t s = 1;
        while (s < stops.size() && !(t <= stops[s].position)) ++s;
        // This covers t past the last stop and a single-stop list; in both cases the entry takes
        // the last colour.
        if (s >= stops.size()) {
            table[i] = stops.back().color;
            continue;
        }
        const ColorStop& a = stops[s - 1];
        const ColorStop& b = stops[s];
        // The floor on the divisor avoids dividing by zero when two stops share a position; the
        // huge f that results is clamped per channel.
        float f = (t - a.position) / std::max(b.position - a.position, 0.000001f);
        table[i] = {blend_channel(a.color.r, b.color.r, f), blend_channel(a.color.g, b.color.g, f),
                    blend_channel(a.color.b, b.color.b, f)};
    }
    return table;
}

ColorTable color_table_for(std::string_view name) {
    return build_color_table(colormap_stops(name));
}
