#pragma once

#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/saved_settings.h"
#include "main/app_window.h"
#include "state/shared_state.h"

// What the settings dialog shows against what is stored. A setting is edited on
// screen while the window shows another value than it was last filled with
// (from the stored record, or the values shown at a save): a change set back is
// no edit, and the tile list counts as one setting. A device row the person
// moved is edited also while it shows another device than is stored: back on
// "(Standard)" over a stored device that is absent, it stands for the default
// device. Only edited settings are saved, and every other setting follows the
// stored record, so what the dialog shows is what is stored unless the person
// changed it there.
struct DialogSync {
    // The stored values that the window's unedited settings stand for.
    Config synced;
    // The window's values as last filled or saved.
    DialogSettings filled;
    // The capture devices the device rows list, fixed for the run.
    std::vector<std::string> device_names;
    // The device rows the person moved since they were filled.
    DialogKeys moved_devices;
    // The stored record at the last look, and whether the person changed a
    // setting since: while neither changed there is nothing to follow.
    Config seen;
    bool touched = false;
    // The program itself is writing the window's settings; that is no edit.
    bool filling = false;
    // The status line as the last save set it; the person's next change clears
    // it, as it no longer says what the dialog holds.
    QString save_status;
};

// Fills every setting and the device list of the window from `config`; nothing
// counts as edited afterwards.
void fill_dialog(AppWindow& window, DialogSync& sync, const Config& config,
                 const std::vector<std::string>& device_names);

// The settings the person has edited on screen.
DialogKeys edited_settings(const AppWindow& window, const DialogSync& sync);

// Writes the settings in `keys` from `config`, without counting them as edited.
void refill_dialog_keys(AppWindow& window, DialogSync& sync, const Config& config,
                        const std::vector<std::string>& device_names, DialogKeys keys);

// Every setting the person has not edited shows the stored record again where
// it changed since it was filled: a browser save, a repair, or an edit set back
// while the browser changed that setting.
void follow_stored_record(AppWindow& window, SharedState& shared, DialogSync& sync);

// After a save stored `saved` with the `edited` settings taken from the screen:
// the others show what is now stored, and the values shown are the new filling.
void settle_after_save(AppWindow& window, DialogSync& sync, const Config& saved,
                       const std::vector<std::string>& device_names, DialogKeys edited);

// Notes every change of a setting or of the tile list that the program did not
// write itself: it is the person's, and clears a save's status text.
void watch_person_changes(AppWindow& window, const std::shared_ptr<DialogSync>& sync);
