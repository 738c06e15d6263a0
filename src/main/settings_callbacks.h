#pragma once

#include <QColor>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/saved_settings.h"
#include "main/app_window.h"
#include "main/row_model.h"
#include "state/shared_state.h"

// What the settings dialog shows against what is stored. The window's settings
// are filled from the stored record; from then on a setting the user changes on
// screen is `edited` until the next save, and only edited settings are saved, so
// a change made from the browser meanwhile is neither undone nor overwritten.
struct DialogSync {
    // The stored values that the window's unedited settings show.
    Config synced;
    // Settings the user changed on screen since they were last filled or saved.
    DialogKeys edited;
    // The program itself is writing the window's settings; that is no edit.
    bool filling = false;
};

// Fills every setting and the device list of the window from `config`; nothing
// counts as edited afterwards.
void fill_dialog(AppWindow& window, DialogSync& sync, const Config& config,
                 const std::vector<std::string>& device_names);

// Writes the settings in `keys` from `config`, without counting them as edited.
void refill_dialog_keys(AppWindow& window, DialogSync& sync, const Config& config,
                        const std::vector<std::string>& device_names, DialogKeys keys);

// Builds the record from the stored one and the edited settings, repairs and
// applies it, and reports the outcome in the status line and the restart notice.
void on_save_settings(AppWindow& window, SharedState& shared, DialogSync& sync);

// Refills the settings the user has not edited where the stored record changed
// since they were filled (a change from the browser); unsaved edits stay.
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

// Fills the window's settings from the stored record and registers the save and
// tile handlers, the tracking of on-screen edits and the refill on opening the
// dialog.
void register_settings_callbacks(AppWindow& window, const SharedStatePtr& shared);

// Registers the card choice; `card_numbers` and `refresh` come from the
// capture-controls refresh, which keeps the list up to date.
void register_card_choice(AppWindow& window, const SharedStatePtr& shared,
                          std::shared_ptr<const std::vector<int32_t>> card_numbers,
                          std::function<void()> refresh);
