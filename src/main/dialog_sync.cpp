/*
 * Keeps the settings dialog in step with the stored configuration while telling the person's edits
 * from the program's own writes. fill_dialog sets every baseline, edited_settings compares the
 * screen against filled and adds moved device rows, and follow_stored_record and settle_after_save
 * refill through refill_dialog_keys only keys that changed in the store and are not edited.
 * watch_person_changes connects to each setting's notify signal, and fill_with raises filling
 * around program writes so those notifications count as no edit.
 */
#include "main/dialog_sync.h"

#include <utility>

#include "core/fatal.h"
#include "main/settings_fill.h"
#include "main/window_access.h"

namespace {

// Writes the window as the program, not as the person.
template <class Write>
void fill_with(DialogSync& sync, Write&& write) {
    // filling must be set before write so the handlers from watch_person_changes, which run during
    // the write, neither mark touched nor mark device rows moved.
    sync.filling = true;
    write();
    sync.filling = false;
}

}  // namespace

void fill_dialog(AppWindow& window, DialogSync& sync, const Config& config,
                 const std::vector<std::string>& device_names) {
    fill_with(sync, [&] { fill_settings_properties(window, config, device_names); });
    sync.synced = config;
    sync.seen = config;
    // filled is read back from the window rather than taken from config, so later comparisons use
    // the values exactly as the properties hold them.
    sync.filled = read_dialog_settings(window);
    sync.device_names = device_names;
    sync.moved_devices.reset();
    // The fill's own notifications were ignored; clearing here also drops any earlier person
    // change and move marks.
    sync.touched = false;
}

DialogKeys edited_settings(const AppWindow& window, const DialogSync& sync) {
    const DialogSettings shown = read_dialog_settings(window);
    // A setting is edited when its shown value differs from filled, or when its device row was
    // moved and shows another device than synced.
    return dialog_settings_differing(shown, sync.filled) |
           moved_devices_showing_otherwise(shown, sync.synced, sync.device_names,
                                           sync.moved_devices);
}

void refill_dialog_keys(AppWindow& window, DialogSync& sync, const Config& config,
                        const std::vector<std::string>& device_names, DialogKeys keys) {
    if (keys.none()) return;
    fill_with(sync, [&] {
        write_dialog_settings(window, dialog_settings_from_config(config, device_names), keys);
    });
    // Only the keys in keys take their values from config; synced and filled keep their other
    // entries, and those keys lose their move marks.
    sync.synced = with_dialog_keys(sync.synced, config, keys);
    sync.filled = with_dialog_settings(sync.filled, read_dialog_settings(window), keys);
    sync.moved_devices &= ~keys;
}

void follow_stored_record(AppWindow& window, SharedState& shared, DialogSync& sync) {
    {
        // The lock is held only to compare and copy; it is released before the window is written.
        auto stored = shared.config.lock();
        // A broken configuration lock ends the program here.
        if (stored.broken()) die_on_broken_lock("configuration");
        // Nothing to follow while the store still equals seen and the person changed nothing since
        // the last look.
        if (!sync.touched && *stored == sync.seen) return;
        sync.seen = *stored;
    }
    sync.touched = false;
    // Keys whose stored value moved away from synced, minus those edited on screen; e.g. a browser
    // change to one setting while the person edits another refills only the first.
    const DialogKeys keys =
        dialog_keys_changed(sync.synced, sync.seen) & ~edited_settings(window, sync);
    if (keys.none()) return;
    // Refills from seen, the copy taken under the lock.
    refill_dialog_keys(window, sync, sync.seen, stored_device_names(shared), keys);
}

void settle_after_save(AppWindow& window, DialogSync& sync, const Config& saved,
                       const std::vector<std::string>& device_names, DialogKeys edited) {
    // Edited settings go on showing the values as entered, also where repairing
    // changed the stored value. The others show what is stored now: a change
    // from the browser while the dialog was open, or a repair that an edited
    // neighbour caused (a floor raised above the ceiling moves the ceiling).
    refill_dialog_keys(window, sync, saved, device_names,
                       dialog_keys_changed(sync.synced, saved) & ~edited);
    // After the partial refill, synced becomes the whole saved record and filled the whole screen,
    // so the kept edited values are the new baseline and nothing counts as edited.
    sync.synced = saved;
    sync.filled = read_dialog_settings(window);
    sync.moved_devices.reset();
}

void watch_person_changes(AppWindow& window, const std::shared_ptr<DialogSync>& sync) {
    using Notify = void (AppWindow::*)();
    const Notify properties[] = {
        &AppWindow::fft_device_indexChanged,      &AppWindow::fft_channelChanged,
        &AppWindow::loudness_device_indexChanged, &AppWindow::loudness_channelChanged,
        &AppWindow::fft_size_textChanged,         &AppWindow::audio_buffer_textChanged,
        &AppWindow::fft_overlap_valueChanged,     &AppWindow::db_floor_valueChanged,
        &AppWindow::db_ceil_valueChanged,         &AppWindow::min_freq_valueChanged,
        &AppWindow::max_freq_valueChanged,        &AppWindow::freq_scale_choiceChanged,
        &AppWindow::colormap_choiceChanged,       &AppWindow::frame_rate_valueChanged,
        &AppWindow::show_fft_settingChanged,      &AppWindow::show_meters_settingChanged,
        &AppWindow::dba_cal_valueChanged,         &AppWindow::dba_min_valueChanged,
        &AppWindow::dba_max_valueChanged,         &AppWindow::lufs_target_valueChanged,
        &AppWindow::lufs_tolerance_valueChanged,  &AppWindow::lufs_transition_valueChanged,
        &AppWindow::lufs_window_valueChanged,
    };
    // Every setting but the tile list is one property.
    static_assert(sizeof(properties) / sizeof(properties[0]) + 1 == kDialogKeyCount);
    AppWindow* w = &window;
    // Ignores program writes; otherwise marks a person's change and clears the status text only
    // while it is still the one the last save set.
    auto noted = [w, sync] {
        if (sync->filling) return;
        sync->touched = true;
        if (!sync->save_status.isEmpty() && w->settings_status() == sync->save_status)
            w->set_settings_status({});
        sync->save_status.clear();
    };
    // The window is the connection's context, so the connection goes with the window.
    for (Notify notify : properties) QObject::connect(&window, notify, &window, noted);
    const std::pair<Notify, DialogKey> device_rows[] = {
        {&AppWindow::fft_device_indexChanged, DialogKey::fft_device},
        {&AppWindow::loudness_device_indexChanged, DialogKey::loudness_device},
    };
    // The two device rows get a second connection that marks the row moved; it runs alongside
    // noted for the same signal.
    for (const auto& [notify, key] : device_rows) {
        QObject::connect(&window, notify, &window, [sync, key] {
            if (!sync->filling) sync->moved_devices.set(key_bit(key));
        });
    }
    // The tile list has no single property, so every kind of model change counts as a change of
    // that one setting.
    RowModel* tiles = window.tiles();
    QObject::connect(tiles, &RowModel::dataChanged, &window, noted);
    QObject::connect(tiles, &RowModel::rowsInserted, &window, noted);
    QObject::connect(tiles, &RowModel::rowsRemoved, &window, noted);
    QObject::connect(tiles, &RowModel::modelReset, &window, noted);
}
