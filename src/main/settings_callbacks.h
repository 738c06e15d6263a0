#pragma once

#include <QColor>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/saved_settings.h"
#include "config/shared_state.h"
#include "main/app_window.h"
#include "main/row_model.h"

// What the settings dialog was last filled from: the device selectors' filled
// indices and names, and the stored record at that moment, against which a
// change made from the browser is recognised.
struct DialogSync {
    DialogSettings filled;
    Config synced;
};

// Fills the window's settings values and tile list from `config` and records
// the fill.
void fill_dialog(AppWindow& window, DialogSync& sync, const Config& config,
                 const std::vector<std::string>& device_names);

// The stored record differs from the one the dialog was filled from or last
// saved, in a key the dialog shows.
bool dialog_keys_differ(const Config& a, const Config& b);

// Builds, repairs and applies a configuration from the window's values and
// reports the outcome in the status line and the restart notice.
void on_save_settings(AppWindow& window, SharedState& shared, DialogSync& sync);

// Fills the dialog again when the stored configuration was changed from the
// browser since the last fill or save; otherwise unsaved edits stay.
void refill_dialog_if_changed(AppWindow& window, SharedState& shared, DialogSync& sync);

void on_tile_moved(RowModel& tiles, int row, int delta);
void on_tile_color_chosen(RowModel& tiles, const std::vector<QColor>& palette, int row,
                          int palette_index);

// Stores the card at `card_index` of `card_numbers` (-1 when there is none) in
// `alsa_card`, writes the file without announcing a new configuration, then
// runs `refresh`.
void on_capture_card_selected(SharedState& shared, int card_index,
                              const std::vector<int32_t>& card_numbers,
                              const std::function<void()>& refresh);

// Registers the save and tile handlers and the refill on opening the dialog.
// The window's settings values must already be filled from the stored record.
void register_settings_callbacks(AppWindow& window, const SharedStatePtr& shared);

// Registers the card choice; `card_numbers` and `refresh` come from the
// capture-controls refresh, which keeps the list up to date.
void register_card_choice(AppWindow& window, const SharedStatePtr& shared,
                          std::shared_ptr<const std::vector<int32_t>> card_numbers,
                          std::function<void()> refresh);
