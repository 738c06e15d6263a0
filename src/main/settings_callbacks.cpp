#include "main/settings_callbacks.h"

#include <QPointer>

#include "config/config_file.h"
#include "main/logic/startup_logic.h"
#include "main/settings_fill.h"
#include "main/window_access.h"
#include "main/window_rows.h"
#include "web/apply_config.h"

namespace {

// Every change of a settings property or of the tile list that the program did
// not write itself is an edit on screen (the dialog's widgets write the window
// properties through their bindings). A selector moved and moved back counts as
// edited: its index decides from then on.
void track_dialog_edits(AppWindow& window, const std::shared_ptr<DialogSync>& sync) {
    using Notify = void (AppWindow::*)();
    const std::pair<Notify, DialogKey> properties[] = {
        {&AppWindow::fft_device_indexChanged, DialogKey::fft_device},
        {&AppWindow::fft_channelChanged, DialogKey::fft_channel},
        {&AppWindow::loudness_device_indexChanged, DialogKey::loudness_device},
        {&AppWindow::loudness_channelChanged, DialogKey::loudness_channel},
        {&AppWindow::fft_size_textChanged, DialogKey::fft_size},
        {&AppWindow::audio_buffer_textChanged, DialogKey::audio_buffer},
        {&AppWindow::fft_overlap_valueChanged, DialogKey::fft_overlap},
        {&AppWindow::db_floor_valueChanged, DialogKey::db_floor},
        {&AppWindow::db_ceil_valueChanged, DialogKey::db_ceil},
        {&AppWindow::min_freq_valueChanged, DialogKey::min_freq},
        {&AppWindow::max_freq_valueChanged, DialogKey::max_freq},
        {&AppWindow::freq_scale_choiceChanged, DialogKey::freq_scale},
        {&AppWindow::colormap_choiceChanged, DialogKey::colormap},
        {&AppWindow::frame_rate_valueChanged, DialogKey::frame_rate},
        {&AppWindow::show_fft_settingChanged, DialogKey::show_fft},
        {&AppWindow::show_meters_settingChanged, DialogKey::show_meters},
        {&AppWindow::dba_cal_valueChanged, DialogKey::dba_cal},
        {&AppWindow::dba_min_valueChanged, DialogKey::dba_min},
        {&AppWindow::dba_max_valueChanged, DialogKey::dba_max},
        {&AppWindow::lufs_target_valueChanged, DialogKey::lufs_target},
        {&AppWindow::lufs_tolerance_valueChanged, DialogKey::lufs_tolerance},
        {&AppWindow::lufs_transition_valueChanged, DialogKey::lufs_transition},
        {&AppWindow::lufs_window_valueChanged, DialogKey::lufs_window},
    };
    // Every setting but the tile list is one property.
    static_assert(sizeof(properties) / sizeof(properties[0]) + 1 == kDialogKeyCount);
    auto mark = [sync](DialogKey key) {
        return [sync, key] {
            if (!sync->filling) sync->edited.set(key_bit(key));
        };
    };
    for (const auto& [notify, key] : properties)
        QObject::connect(&window, notify, &window, mark(key));
    RowModel* tiles = window.tiles();
    QObject::connect(tiles, &RowModel::dataChanged, &window, mark(DialogKey::tiles));
    QObject::connect(tiles, &RowModel::rowsInserted, &window, mark(DialogKey::tiles));
    QObject::connect(tiles, &RowModel::rowsRemoved, &window, mark(DialogKey::tiles));
    QObject::connect(tiles, &RowModel::modelReset, &window, mark(DialogKey::tiles));
}

}  // namespace

void fill_dialog(AppWindow& window, DialogSync& sync, const Config& config,
                 const std::vector<std::string>& device_names) {
    sync.filling = true;
    fill_settings_properties(window, config, device_names);
    sync.filling = false;
    sync.synced = config;
    sync.edited.reset();
}

void refill_dialog_keys(AppWindow& window, DialogSync& sync, const Config& config,
                        const std::vector<std::string>& device_names, DialogKeys keys) {
    if (keys.none()) return;
    sync.filling = true;
    write_dialog_settings(window, dialog_settings_from_config(config, device_names), keys);
    sync.filling = false;
    sync.synced = with_dialog_keys(sync.synced, config, keys);
}

void on_save_settings(AppWindow& window, SharedState& shared, DialogSync& sync) {
    const std::vector<std::string> names = stored_device_names(shared);
    const DialogSettings shown = read_dialog_settings(window);
    Config old;
    Config next;
    // The edits go onto the record stored at the moment of saving, under the
    // config lock, so a browser save that lands meanwhile keeps its keys.
    const ConfigApplied applied = apply_web_config(
        shared,
        [&](const Config& stored) {
            next = config_from_dialog(shown, stored, names, sync.edited);
            sanitize_config(next);
            return next;
        },
        &old);
    // Only what this save changes counts: a capture setting changed from the
    // browser meanwhile is already stored and has raised the notice itself.
    const bool restart_relevant = needs_restart(old, next);

    window.set_restart_notice_visible(shared.restart_needed.load(std::memory_order_relaxed));
    if (applied.refused) {
        window.set_settings_status(QStringLiteral("Speichern abgelehnt: ") +
                                   QString::fromStdString(*applied.refused));
        return;
    }
    if (!applied.written) {
        // The new values are live all the same; the status must not claim they
        // reached the file.
        window.set_settings_status(QStringLiteral("Speichern fehlgeschlagen: ") +
                                   QString::fromStdString(applied.written.error().text));
    } else if (restart_relevant) {
        window.set_settings_status(
            QStringLiteral("Gespeichert. Geräte-/FFT-Änderung wirkt erst nach Neustart."));
    } else {
        window.set_settings_status(QStringLiteral("Gespeichert."));
    }

    // Edited settings go on showing the values as entered, also where repairing
    // changed the stored value. Settings the user left alone show what is stored
    // now: a change from the browser while the dialog was open, or a repair that
    // an edited neighbour caused (a floor raised above the ceiling moves the
    // ceiling).
    refill_dialog_keys(window, sync, next, names,
                       dialog_keys_changed(sync.synced, next) & ~sync.edited);
    sync.synced = next;
    sync.edited.reset();
}

void refill_dialog_if_changed(AppWindow& window, SharedState& shared, DialogSync& sync) {
    const Config stored = stored_config(shared);
    const DialogKeys keys = dialog_keys_changed(sync.synced, stored) & ~sync.edited;
    if (keys.none()) return;
    refill_dialog_keys(window, sync, stored, stored_device_names(shared), keys);
}

void on_tile_moved(RowModel& tiles, int row, int delta) {
    const int count = tiles.count();
    const long long target = static_cast<long long>(row) + delta;
    if (row < 0 || row >= count || target < 0 || target >= count) return;
    const QVariantList first = tiles.rows()[static_cast<size_t>(row)];
    const QVariantList second = tiles.rows()[static_cast<size_t>(target)];
    tiles.set_row(row, second);
    tiles.set_row(static_cast<int>(target), first);
}

void on_tile_color_chosen(RowModel& tiles, const std::vector<QColor>& palette, int row,
                          int palette_index) {
    if (row < 0 || row >= tiles.count()) return;
    const size_t position = palette_index < 0 ? 0 : static_cast<size_t>(palette_index);
    if (position >= palette.size()) return;
    QVariantList values = tiles.rows()[static_cast<size_t>(row)];
    values[1] = palette[position];
    tiles.set_row(row, values);
}

void on_capture_card_selected(SharedState& shared, int card_index,
                              const std::vector<int32_t>& card_numbers,
                              const std::function<void()>& refresh) {
    const size_t position = card_index < 0 ? 0 : static_cast<size_t>(card_index);
    const int32_t card = position < card_numbers.size() ? card_numbers[position] : -1;
    // A failed write is in the log; the choice stays live for this run and the
    // next save of any kind writes it again.
    (void)store_config(shared, [card](Config& config) { config.alsa_card = card; });
    if (refresh) refresh();
}

void register_settings_callbacks(AppWindow& window, const SharedStatePtr& shared) {
    auto sync = std::make_shared<DialogSync>();
    fill_dialog(window, *sync, stored_config(*shared), stored_device_names(*shared));
    track_dialog_edits(window, sync);

    QPointer<AppWindow> weak(&window);
    window.set_save_settings_handler([weak, shared, sync] {
        if (AppWindow* w = reachable(weak)) on_save_settings(*w, *shared, *sync);
    });
    window.set_tile_moved_handler([weak](int row, int delta) {
        if (AppWindow* w = reachable(weak)) on_tile_moved(*w->tiles(), row, delta);
    });
    std::vector<QColor> palette;
    for (uint32_t rgb : tile_palette_colors()) palette.push_back(opaque_color(rgb));
    window.set_tile_color_chosen_handler([weak, palette](int row, int palette_index) {
        if (AppWindow* w = reachable(weak))
            on_tile_color_chosen(*w->tiles(), palette, row, palette_index);
    });
    QObject::connect(&window, &AppWindow::settings_openChanged, &window, [weak, shared, sync] {
        AppWindow* w = reachable(weak);
        if (w != nullptr && w->settings_open()) refill_dialog_if_changed(*w, *shared, *sync);
    });
}

void register_card_choice(AppWindow& window, const SharedStatePtr& shared,
                          std::shared_ptr<const std::vector<int32_t>> card_numbers,
                          std::function<void()> refresh) {
    QPointer<AppWindow> weak(&window);
    window.set_alsa_card_chosen_handler([weak, shared, card_numbers, refresh] {
        AppWindow* w = reachable(weak);
        if (w == nullptr) return;
        on_capture_card_selected(*shared, w->alsa_card_index(),
                                 card_numbers ? *card_numbers : std::vector<int32_t>{}, refresh);
    });
}
