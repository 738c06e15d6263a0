/*
 * Checks the colour tables: chosen entries of the named maps, gray as the identity, the exact
 * names that are accepted, and `build_color_table` with too few stops.
 */
#include "viz/colormap.h"

#include <gtest/gtest.h>

namespace {

TEST(ColorTable, WorkedEntries) {
    struct Case {
        const char* name;
        size_t index;
        Rgb expected;
    };
    const Case cases[] = {
        {"inferno", 0, {0x00, 0x00, 0x04}},
        {"inferno", 128, {0xa0, 0x2a, 0x63}},
        {"inferno", 255, {0xfc, 0xff, 0xa4}},
        {"heat", 128, {0xd2, 0x24, 0x00}},
        {"heat", 0, {0, 0, 0}},
        {"heat", 255, {255, 255, 255}},
        {"magma", 0, {0x00, 0x00, 0x04}},
        {"magma", 255, {0xfc, 0xfd, 0xbf}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(color_table_for(c.name)[c.index], c.expected) << c.name << " " << c.index;
    }
}

// Every index i must map to (i, i, i), which the analysis test relies on to read brightness
// directly.
TEST(ColorTable, GrayIsTheIdentity) {
    ColorTable gray = color_table_for("gray");
    for (int i = 0; i < 256; ++i) {
        auto v = static_cast<uint8_t>(i);
        EXPECT_EQ(gray[i], (Rgb{v, v, v})) << i;
    }
}

TEST(ColorTable, NamesAreExactAndEverythingElseIsInferno) {
    const ColorTable inferno = color_table_for("inferno");
    const ColorTable gray = color_table_for("gray");
    // "grey" and "grayscale" are accepted aliases for the gray table.
    EXPECT_EQ(color_table_for("grey"), gray);
    EXPECT_EQ(color_table_for("grayscale"), gray);
    EXPECT_NE(color_table_for("heat"), inferno);
    EXPECT_NE(color_table_for("magma"), inferno);
    // Matching is exact: case variants, a trailing space, the empty name and unknown maps all fall
    // back to inferno.
    for (const char* other : {"", "Heat", "GRAY", "Magma", "viridis", "gray "}) {
        EXPECT_EQ(color_table_for(other), inferno) << '"' << other << '"';
    }
}

TEST(ColorTable, SingleStopAndBeyondTheLastStop) {
    std::vector<ColorStop> single = {{0.0f, {9, 8, 7}}};
    // A lone stop fills all 256 entries with its colour.
    ColorTable table = build_color_table(single);
    EXPECT_EQ(table[0], (Rgb{9, 8, 7}));
    EXPECT_EQ(table[255], (Rgb{9, 8, 7}));
    // Stops that end early: the rest takes the last stop's colour.
    std::vector<ColorStop> short_map = {{0.0f, {0, 0, 0}}, {0.5f, {200, 100, 50}}};
    ColorTable s = build_color_table(short_map);
    // Index 200 lies past the last stop at 0.5, so it takes that stop's colour unchanged.
    EXPECT_EQ(s[200], (Rgb{200, 100, 50}));
}

}  // namespace
