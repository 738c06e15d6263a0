#pragma once

#include <QColor>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "main/app_window.h"
#include "main/dialog_sync.h"
#include "main/row_model.h"
#include "state/shared_state.h"

// Builds the record from the stored one and the settings edited on screen,
// repairs and applies it, and reports the outcome in the status line and the
// restart notice.
void on_save_settings(AppWindow& window, SharedState& shared, DialogSync& sync);

void on_tile_moved(RowModel& tiles, int row, int delta);
void on_tile_color_chosen(RowModel& tiles, const std::vector<QColor>& palette, int row,
                          int palette_index);

// Stores the card at `card_index` of `card_numbers` (-1 when there is none) in
// `alsa_card`, writes the file without announcing a new configuration, then
// runs `refresh`.
void on_capture_card_selected(SharedState& shared, int card_index,
                              const std::vector<int32_t>& card_numbers,
                              const std::function<void()>& refresh);

// Fills the window's settings from the stored record and registers the save and
// tile handlers, the watch for the person's changes and the following of the
// stored record while the dialog is open.
void register_settings_callbacks(AppWindow& window, const SharedStatePtr& shared);

// Registers the card choice; `card_numbers` and `refresh` come from the
// capture-controls refresh, which keeps the list up to date.
void register_card_choice(AppWindow& window, const SharedStatePtr& shared,
                          std::shared_ptr<const std::vector<int32_t>> card_numbers,
                          std::function<void()> refresh);
