#pragma once

#include <limits>
#include <vector>

// Constraints of one cell along one axis of a box layout.
struct BoxCell {
    float minimum = 0;
    float preferred = 0;
    float maximum = std::numeric_limits<float>::max();
    float stretch = 1;
};

enum class BoxAlignment { stretch, center, start, end, space_between, space_around };

struct BoxInput {
    float length = 0;  // the box's own length along its axis
    float spacing = 0;
    float padding_start = 0;
    float padding_end = 0;
    BoxAlignment alignment = BoxAlignment::stretch;
    std::vector<BoxCell> cells;
    // Puts every cell edge on a whole pixel. Shared-out length rarely divides
    // evenly, and the renderer snaps a fractional box to pixels, often one
    // pixel wider, so framed cells side by side would otherwise reach into
    // their gaps and the last one past the box's end. Each edge is rounded on its
    // own, so whole-pixel paddings and spacings stay exact and a cell's size
    // changes by less than a pixel (never below a whole-pixel minimum).
    bool whole_pixels = false;
};

// In double, as the solver computes: a float would move a fractional edge
// (a strip 67.2 high) by a hundred-thousandth of a pixel.
struct BoxPlacement {
    double pos = 0;
    double size = 0;
};

// Places the cells one after another along the axis. Each cell starts at its
// preferred size clamped into minimum..maximum (a maximum below the minimum
// counts as the minimum). With the stretch alignment spare length goes to the
// cells that can still grow, in proportion to their stretch (equally when none
// of them has a stretch above 0). Missing length is taken from the cells the
// same way, down to their minimums, whatever the alignment. The other
// alignments keep the sizes and move the cells.
std::vector<BoxPlacement> solve_box(const BoxInput& input);

// The box's own constraint along its axis: sums of the cells' minimums,
// maximums and clamped preferred sizes plus spacings and paddings, and the
// summed stretch. No cells give all zeros.
BoxCell box_constraint_along(const std::vector<BoxCell>& cells, float spacing, float padding_start,
                             float padding_end);

// The box's own constraint across its axis: the largest minimum, the smallest
// maximum (not below that minimum), the largest preferred size clamped into
// that range and the smallest stretch. No cells give the defaults.
BoxCell box_constraint_across(const std::vector<BoxCell>& cells, float padding_start,
                              float padding_end);
