#pragma once

#include <string>
#include <vector>

// One mark of a scale: its text and its place along the axis (0 low end, 1 high end).
struct ScaleTickRow {
    std::string label;
    float pos = 0.0f;
    bool operator==(const ScaleTickRow&) const = default;
};

// Labels of the frequency axis for the configured range and scale ("linear",
// "mel", anything else logarithmic), placed over the columns that show them.
std::vector<ScaleTickRow> frequency_labels(float min_freq, float max_freq,
                                           const std::string& freq_scale);

// Marks of a level bar from a to b, highest first.
std::vector<ScaleTickRow> db_scale_ticks(float a, float b);

// The fixed 0 ... -60 scale of the LUFS and true-peak bars.
std::vector<ScaleTickRow> lufs_scale_ticks();

// "500", "2k", "2.5k".
std::string frequency_label_text(double hz);
