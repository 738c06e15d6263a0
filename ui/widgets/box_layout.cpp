#include "box_layout.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kUnbounded = std::numeric_limits<float>::max();

float effective_maximum(const BoxCell& cell) { return std::max(cell.maximum, cell.minimum); }

float clamped_preferred(const BoxCell& cell) {
    return std::clamp(cell.preferred, cell.minimum, effective_maximum(cell));
}

// Adds up to `amount` (negative to take away) to the sizes, spread by stretch
// among the cells that can still move, until it is used up or every cell is
// at its bound. Runs in double so that many small cells do not drift.
void distribute(std::vector<double>& sizes, const std::vector<BoxCell>& cells, double amount) {
    const bool grow = amount > 0;
    std::vector<bool> open(cells.size());
    for (size_t i = 0; i < cells.size(); ++i) {
        double bound = grow ? effective_maximum(cells[i]) : cells[i].minimum;
        open[i] = grow ? sizes[i] < bound : sizes[i] > bound;
    }
    // Each round takes at least one cell to its bound or uses the amount up;
    // rounding can leave a cell a hair short for one more round. The round
    // limit keeps a layout of extreme sizes from spinning on float noise.
    const size_t round_limit = 4 * (cells.size() + 1);
    for (size_t round = 0; round < round_limit && std::abs(amount) > 1e-9; ++round) {
        double total_stretch = 0;
        size_t open_count = 0;
        for (size_t i = 0; i < cells.size(); ++i) {
            if (!open[i]) continue;
            ++open_count;
            total_stretch += std::max(0.0f, cells[i].stretch);
        }
        if (open_count == 0) return;
        auto share_of = [&](size_t i) {
            if (total_stretch > 0) return std::max(0.0f, cells[i].stretch) / total_stretch;
            return 1.0 / static_cast<double>(open_count);
        };
        // The largest step that takes no open cell past its bound.
        double step = amount;
        for (size_t i = 0; i < cells.size(); ++i) {
            double share = open[i] ? share_of(i) : 0;
            if (share <= 0) continue;
            double bound = grow ? effective_maximum(cells[i]) : cells[i].minimum;
            double room = (bound - sizes[i]) / share;
            step = grow ? std::min(step, room) : std::max(step, room);
        }
        bool moved = false;
        for (size_t i = 0; i < cells.size(); ++i) {
            if (!open[i]) continue;
            double share = share_of(i);
            if (share <= 0) {
                // Cells without stretch only move when no open cell has any.
                continue;
            }
            sizes[i] += step * share;
            double bound = grow ? effective_maximum(cells[i]) : cells[i].minimum;
            if (grow ? sizes[i] >= bound - 1e-9 : sizes[i] <= bound + 1e-9) {
                sizes[i] = bound;
                open[i] = false;
            }
            moved = true;
        }
        amount -= step;
        if (!moved) return;
    }
}

// Nearest whole pixel, halves upwards. The tolerance keeps an edge that sums
// to x.5 give or take rounding noise on the same side as its neighbours.
double whole_pixel(double v) { return std::floor(v + 0.5 + 1e-6); }

}  // namespace

std::vector<BoxPlacement> solve_box(const BoxInput& input) {
    const auto& cells = input.cells;
    const size_t n = cells.size();
    std::vector<BoxPlacement> out(n);
    if (n == 0) return out;

    std::vector<double> sizes(n);
    double used = 0;
    for (size_t i = 0; i < n; ++i) {
        sizes[i] = clamped_preferred(cells[i]);
        used += sizes[i];
    }
    const double gaps = static_cast<double>(input.spacing) * static_cast<double>(n - 1);
    const double inner =
        static_cast<double>(input.length) - input.padding_start - input.padding_end - gaps;
    double spare = inner - used;
    if (spare < 0 || (spare > 0 && input.alignment == BoxAlignment::stretch)) {
        distribute(sizes, cells, spare);
        used = 0;
        for (double s : sizes) used += s;
        spare = inner - used;
    }
    if (spare < 0) spare = 0;

    double pos = input.padding_start;
    double gap = input.spacing;
    switch (input.alignment) {
        case BoxAlignment::stretch:
        case BoxAlignment::start:
            break;
        case BoxAlignment::center:
            pos += spare / 2;
            break;
        case BoxAlignment::end:
            pos += spare;
            break;
        case BoxAlignment::space_between:
            if (n > 1)
                gap += spare / static_cast<double>(n - 1);
            else
                pos += spare / 2;
            break;
        case BoxAlignment::space_around:
            gap += spare / static_cast<double>(n);
            pos += spare / static_cast<double>(n) / 2;
            break;
    }
    for (size_t i = 0; i < n; ++i) {
        double start = pos, end = pos + sizes[i];
        if (input.whole_pixels) {
            start = whole_pixel(start);
            end = whole_pixel(end);
        }
        out[i].pos = start;
        out[i].size = end - start;
        pos += sizes[i] + gap;
    }
    return out;
}

BoxCell box_constraint_along(const std::vector<BoxCell>& cells, float spacing, float padding_start,
                             float padding_end) {
    if (cells.empty()) return BoxCell{0, 0, 0, 0};
    const double extra = static_cast<double>(spacing) * static_cast<double>(cells.size() - 1) +
                         padding_start + padding_end;
    double minimum = extra, preferred = extra, maximum = extra, stretch = 0;
    for (const auto& cell : cells) {
        minimum += cell.minimum;
        preferred += clamped_preferred(cell);
        maximum += effective_maximum(cell);
        stretch += cell.stretch;
    }
    auto to_float = [](double v) { return static_cast<float>(std::min(v, double{kUnbounded})); };
    return BoxCell{to_float(minimum), to_float(preferred), to_float(maximum), to_float(stretch)};
}

BoxCell box_constraint_across(const std::vector<BoxCell>& cells, float padding_start,
                              float padding_end) {
    if (cells.empty()) return BoxCell{};
    float minimum = 0, maximum = kUnbounded, preferred = 0;
    float stretch = kUnbounded;
    for (const auto& cell : cells) {
        minimum = std::max(minimum, cell.minimum);
        maximum = std::min(maximum, effective_maximum(cell));
        preferred = std::max(preferred, clamped_preferred(cell));
        stretch = std::min(stretch, cell.stretch);
    }
    maximum = std::max(maximum, minimum);
    preferred = std::clamp(preferred, minimum, maximum);
    const double pad = static_cast<double>(padding_start) + padding_end;
    auto padded = [&](float v) {
        return static_cast<float>(std::min(static_cast<double>(v) + pad, double{kUnbounded}));
    };
    return BoxCell{padded(minimum), padded(preferred), padded(maximum), stretch};
}
