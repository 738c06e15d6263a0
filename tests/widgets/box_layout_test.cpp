/*
 * Table tests for solve_box, which lays cells out along one axis of a BoxInput (length, spacing,
 * start and end padding, alignment, cells, and a whole_pixels flag) and returns a position and
 * size per cell, and for box_constraint_along and box_constraint_across, which fold a cell list
 * into one BoxCell. A BoxCell reads as minimum, preferred, maximum, stretch, as the clamping case
 * shows. Fractional layouts are compared within 1e-3; whole-pixel layouts must match exactly.
 */
#include "box_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Float max stands for no maximum; adding it to other sizes must saturate rather than overflow.
constexpr float kInf = std::numeric_limits<float>::max();

struct Case {
    const char* name;
    BoxInput input;
    std::vector<BoxPlacement> expected;
};

// Formats a layout as (pos, size) pairs for failure messages.
std::string text_of(const std::vector<BoxPlacement>& placements) {
    std::string out;
    for (const auto& p : placements) {
        out += "(" + std::to_string(p.pos) + ", " + std::to_string(p.size) + ") ";
    }
    return out;
}

}  // namespace

TEST(BoxLayout, PlacesCellsByTheTable) {
    using A = BoxAlignment;
    // 16 lamps in a strip of 30 px per lamp with 5 px between them: each gets
    // (480 - 15 * 5) / 16 and lamp i starts at i * (that + 5).
    std::vector<BoxPlacement> sixteen_lamps;
    for (int i = 0; i < 16; ++i) sixteen_lamps.push_back({i * 30.3125f, 25.3125f});
    // Worked numbers: the fixed buttons take 56 each from 300 - 2 * 8 = 284, leaving 172 for the
    // middle; a spare of 100 shared 1:2 adds 33.33 and 66.67 to 10 and 20; capped at 22, the first
    // cell passes the rest of 97 on, so the second gets 75; with all stretch 0 a spare of 60
    // splits 30 and 30; 160 preferred in 100 shrinks each cell by 30 to 50; in 50 the minimums 40
    // and 30 overrun. For the alignments 60 of 100 is used, so end shifts by 40, center by 20,
    // space-between widens the gap to 50, and space-around puts 10 on each side of each cell.
    const std::vector<Case> cases = {
        {"no cells", {100, 5, 0, 0, A::stretch, {}}, {}},
        {"equal stretch shares evenly (16 lamps of 30 px)",
         {480, 5, 0, 0, A::stretch, std::vector<BoxCell>(16, BoxCell{})},
         sixteen_lamps},
        {"fixed buttons around a stretching box",
         {300, 8, 0, 0, A::stretch, {{56, 0, 56, 1}, {40, 40, kInf, 1}, {56, 0, 56, 1}}},
         {{0, 56}, {64, 172}, {244, 56}}},
        {"stretch 0 keeps its preferred size",
         {200, 6, 0, 0, A::stretch, {{70, 70, kInf, 0}, {50, 50, kInf, 1}}},
         {{0, 70}, {76, 124}}},
        {"spare shared in proportion to stretch",
         {130, 0, 0, 0, A::stretch, {{0, 10, kInf, 1}, {0, 20, kInf, 2}}},
         {{0, 43.333332f}, {43.333332f, 86.666664f}}},
        {"a capped cell passes the rest on",
         {100, 3, 0, 0, A::stretch, {{22, 0, 22, 1}, {18, 0, kInf, 1}}},
         {{0, 22}, {25, 75}}},
        {"all stretch 0: spare shared equally",
         {100, 0, 0, 0, A::stretch, {{0, 10, kInf, 0}, {0, 30, kInf, 0}}},
         {{0, 40}, {40, 60}}},
        {"padding at both ends", {100, 0, 10, 20, A::stretch, {{0, 0, kInf, 1}}}, {{10, 70}}},
        {"missing length shrinks down to the minimums",
         {100, 0, 0, 0, A::stretch, {{40, 80, kInf, 1}, {10, 80, kInf, 1}}},
         {{0, 50}, {50, 50}}},
        {"shrinking stops at the minimums (overflow)",
         {50, 0, 0, 0, A::stretch, {{40, 80, kInf, 1}, {30, 80, kInf, 1}}},
         {{0, 40}, {40, 30}}},
        {"preferred clamped into min..max; max below min counts as min",
         {60, 0, 0, 0, A::start, {{10, 5, 20, 1}, {10, 50, 20, 1}, {30, 0, 10, 1}}},
         {{0, 10}, {10, 20}, {30, 30}}},
        {"start",
         {100, 10, 0, 0, A::start, {{0, 20, kInf, 1}, {0, 30, kInf, 1}}},
         {{0, 20}, {30, 30}}},
        {"end",
         {100, 10, 0, 0, A::end, {{0, 20, kInf, 1}, {0, 30, kInf, 1}}},
         {{40, 20}, {70, 30}}},
        {"center",
         {100, 10, 0, 0, A::center, {{0, 20, kInf, 1}, {0, 30, kInf, 1}}},
         {{20, 20}, {50, 30}}},
        {"space-between",
         {100, 10, 0, 0, A::space_between, {{0, 20, kInf, 1}, {0, 30, kInf, 1}}},
         {{0, 20}, {70, 30}}},
        {"space-around",
         {100, 10, 0, 0, A::space_around, {{0, 20, kInf, 1}, {0, 30, kInf, 1}}},
         {{10, 20}, {60, 30}}},
    };
    for (const auto& c : cases) {
        const auto got = solve_box(c.input);
        ASSERT_EQ(got.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].pos, c.expected[i].pos, 1e-3)
                << c.name << ": got " << text_of(got) << "want " << text_of(c.expected);
            EXPECT_NEAR(got[i].size, c.expected[i].size, 1e-3)
                << c.name << ": got " << text_of(got) << "want " << text_of(c.expected);
        }
    }
}

TEST(BoxLayout, WholePixelsPutEveryEdgeOnAPixelAndKeepTheEnds) {
    using A = BoxAlignment;
    auto whole = [](BoxInput input) {
        input.whole_pixels = true;
        return input;
    };
    // Each exact edge is rounded to a pixel. Spare 832 - 18 - 253 = 561 gives 140.25 per button;
    // the edges 202.25, 208.25, 414.5, 420.5, 605.75 and 611.75 round to 202, 208, 415, 421, 606
    // and 612, so the sizes become 202, 207, 185 and 220. Thirds end at 33.33 and 66.67, giving
    // 33, 34, 33. Centring 60 in 101 offsets by 20.5, which rounds to 21 at both edges. The padded
    // cell ends at 24.67, which rounds to 25.
    const std::vector<Case> cases = {
        {"four framed buttons, spare 140.25 each",
         whole({832,
                6,
                0,
                0,
                A::stretch,
                {{26, 62, kInf, 1}, {26, 66, kInf, 1}, {26, 45, kInf, 1}, {26, 80, kInf, 1}}}),
         {{0, 202}, {208, 207}, {421, 185}, {612, 220}}},
        {"thirds without spacing",
         whole({100, 0, 0, 0, A::stretch, std::vector<BoxCell>(3, BoxCell{})}),
         {{0, 33}, {33, 34}, {67, 33}}},
        {"half-pixel centring moves fixed cells, keeps their size",
         whole({101, 10, 0, 0, A::center, {{20, 20, 20, 0}, {30, 30, 30, 0}}}),
         {{21, 20}, {51, 30}}},
        {"whole-pixel paddings stay exact",
         whole({50, 0, 3, 4, A::stretch, {{11, 11, kInf, 1}, {0, 0, kInf, 2}}}),
         {{3, 22}, {25, 21}}},
    };
    for (const auto& c : cases) {
        const auto got = solve_box(c.input);
        ASSERT_EQ(got.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].pos, c.expected[i].pos)
                << c.name << ": got " << text_of(got) << "want " << text_of(c.expected);
            EXPECT_EQ(got[i].size, c.expected[i].size)
                << c.name << ": got " << text_of(got) << "want " << text_of(c.expected);
        }
    }

    // Many uneven cells: whole edges, 5 px gaps, the last one ends at the box's end.
    BoxInput lamps{480, 5, 0, 0, A::stretch, std::vector<BoxCell>(16, BoxCell{})};
    lamps.whole_pixels = true;
    const auto got = solve_box(lamps);
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].pos, std::round(got[i].pos)) << i;
        EXPECT_EQ(got[i].size, std::round(got[i].size)) << i;
        // Each rounded size stays within one pixel of the exact 25.3125.
        EXPECT_NEAR(got[i].size, 25.3125, 1.0) << i;
        if (i > 0) {
            // After rounding, the gap between neighbours must still be exactly the spacing.
            EXPECT_EQ(got[i].pos - (got[i - 1].pos + got[i - 1].size), 5) << i;
        }
    }
    EXPECT_EQ(got.back().pos + got.back().size, 480);
}

TEST(BoxLayout, SixteenEqualCellsHaveTheSameWidth) {
    // Without whole_pixels, each of the 16 cells keeps the exact 405 / 16 = 25.3125.
    BoxInput input{480, 5, 0, 0, BoxAlignment::stretch, std::vector<BoxCell>(16, BoxCell{})};
    const auto got = solve_box(input);
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_FLOAT_EQ(got[i].size, 25.3125f);
        EXPECT_NEAR(got[i].pos, i * (25.3125 + 5), 1e-3);
    }
}

TEST(BoxLayout, OwnConstraintAlongAndAcross) {
    const std::vector<BoxCell> cells = {{56, 0, 56, 1}, {40, 40, kInf, 1}, {56, 0, 56, 1}};
    // Along the axis the minimums add up with the spacings, 56 + 40 + 56 + 2 * 8 = 168, and the
    // preferred sizes do the same; the stretches add up to 3.
    const BoxCell along = box_constraint_along(cells, 8, 0, 0);
    EXPECT_FLOAT_EQ(along.minimum, 168);
    EXPECT_FLOAT_EQ(along.preferred, 168);
    EXPECT_FLOAT_EQ(along.maximum, kInf);  // saturates instead of overflowing
    EXPECT_FLOAT_EQ(along.stretch, 3);

    // Across the axis the tightest limits win: the minimum is the largest minimum, 15, and the
    // maximum is the smallest maximum, 50, so the largest preferred size, 60, is clamped down to
    // 50.
    const BoxCell across =
        box_constraint_across({{10, 20, 100, 1}, {15, 12, 50, 0}, {0, 60, kInf, 2}}, 0, 0);
    EXPECT_FLOAT_EQ(across.minimum, 15);
    EXPECT_FLOAT_EQ(across.maximum, 50);
    EXPECT_FLOAT_EQ(across.preferred, 50);  // largest preferred, clamped into the range
    EXPECT_FLOAT_EQ(across.stretch, 0);

    // An empty list gives zeros; with no cells the spacing of 6 is not counted.
    const BoxCell empty = box_constraint_along({}, 6, 0, 0);
    EXPECT_FLOAT_EQ(empty.minimum, 0);
    EXPECT_FLOAT_EQ(empty.preferred, 0);
    EXPECT_FLOAT_EQ(empty.maximum, 0);
}
