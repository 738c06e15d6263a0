#include "main/settings_callbacks.h"

#include <QPointer>
#include <QTimer>

#include "config/config_file.h"
#include "main/logic/startup_logic.h"
#include "main/settings_fill.h"
#include "main/window_access.h"
#include "main/window_rows.h"
#include "web/apply_config.h"

namespace {

// How often the open dialog looks at the stored record: a change from the
// browser shows within a tenth of a second.
constexpr int kFollowPeriodMs = 100;

}  // namespace

void on_save_settings(AppWindow& window, SharedState& shared, DialogSync& sync) {
    const std::vector<std::string> names = stored_device_names(shared);
    const DialogSettings shown = read_dialog_settings(window);
    const DialogKeys edited = edited_settings(window, sync);
    Config old;
    Config next;
    // The edits go onto the record stored at the moment of saving, under the
    // config lock, so a browser save that lands meanwhile keeps its keys.
    const ConfigApplied applied = apply_web_config(
        shared,
        [&](const Config& stored) {
            next = config_from_dialog(shown, stored, names, edited);
            sanitize_config(next);
            return next;
        },
        &old);
    // Only what this save changes counts: a capture setting changed from the
    // browser meanwhile is already stored and has raised the notice itself.
    const bool restart_relevant = needs_restart(old, next);

    window.set_restart_notice_visible(shared.restart_needed.load(std::memory_order_relaxed));
    if (applied.refused) {
        // Nothing was stored: the edits stay as they are, only the reason shows.
        sync.save_status =
            QStringLiteral("Speichern abgelehnt: ") + QString::fromStdString(*applied.refused);
        window.set_settings_status(sync.save_status);
        return;
    }
    if (!applied.written) {
        // The new values are live all the same; the status must not claim they
        // reached the file.
        sync.save_status = QStringLiteral("Speichern fehlgeschlagen: ") +
                           QString::fromStdString(applied.written.error().text);
    } else if (restart_relevant) {
        sync.save_status =
            QStringLiteral("Gespeichert. Geräte-/FFT-Änderung wirkt erst nach Neustart.");
    } else {
        sync.save_status = QStringLiteral("Gespeichert.");
    }
    window.set_settings_status(sync.save_status);
    settle_after_save(window, sync, next, names, edited);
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
    watch_person_changes(window, sync);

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

    // While the dialog is open it follows the stored record: no worker thread
    // may touch the window, so the UI thread looks.
    auto* follow = new QTimer(&window);
    follow->setInterval(kFollowPeriodMs);
    auto follow_now = [weak, shared, sync] {
        if (AppWindow* w = reachable(weak)) follow_stored_record(*w, *shared, *sync);
    };
    QObject::connect(follow, &QTimer::timeout, &window, follow_now);
    QObject::connect(&window, &AppWindow::settings_openChanged, &window,
                     [weak, follow, follow_now] {
                         AppWindow* w = reachable(weak);
                         if (w == nullptr || !w->settings_open()) return follow->stop();
                         follow_now();
                         follow->start();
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
