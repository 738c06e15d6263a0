#include "main/settings_callbacks.h"

#include <QPointer>
#include <QThread>
#include <cstdio>
#include <cstdlib>

#include "config/config_file.h"
#include "main/logic/startup_logic.h"
#include "main/settings_fill.h"
#include "main/window_rows.h"
#include "web/apply_config.h"

namespace {

[[noreturn]] void die_on_broken_lock(const char* what) {
    std::fprintf(stderr, "fatal: the %s lock was left broken\n", what);
    std::abort();
}

Config stored_config(SharedState& shared) {
    auto config = shared.config.lock();
    if (config.broken()) die_on_broken_lock("configuration");
    return *config;
}

std::vector<std::string> stored_device_names(SharedState& shared) {
    auto names = shared.device_names.lock();
    if (names.broken()) die_on_broken_lock("device names");
    return *names;
}

// The window while it exists and only on the thread that owns it.
AppWindow* reachable(const QPointer<AppWindow>& window) {
    if (window.isNull() || QThread::currentThread() != window->thread()) return nullptr;
    return window.data();
}

}  // namespace

void fill_dialog(AppWindow& window, DialogSync& sync, const Config& config,
                 const std::vector<std::string>& device_names) {
    fill_settings_properties(window, config, device_names);
    sync.filled = dialog_settings_from_config(config, device_names);
    sync.synced = config;
}

bool dialog_keys_differ(const Config& a, const Config& b) {
    // Keys the dialog does not show take no part.
    Config shown = b;
    shown.log_freq = a.log_freq;
    shown.web_port = a.web_port;
    shown.alsa_card = a.alsa_card;
    shown.ha_url = a.ha_url;
    shown.ha_token = a.ha_token;
    shown.inputs_url = a.inputs_url;
    return !(a == shown);
}

void on_save_settings(AppWindow& window, SharedState& shared, DialogSync& sync) {
    const Config old = stored_config(shared);
    const std::vector<std::string> names = stored_device_names(shared);
    const DialogSettings dialog = read_dialog_settings(window, sync.filled);
    Config next = config_from_dialog(dialog, old, names);
    sanitize_config(next);
    const bool restart_relevant = needs_restart(old, next);

    const Status written = apply_web_config(shared, next);

    window.set_restart_notice_visible(shared.restart_needed.load(std::memory_order_relaxed));
    if (!written) {
        // The new values are live all the same; the status must not claim they
        // reached the file.
        window.set_settings_status(QStringLiteral("Speichern fehlgeschlagen: ") +
                                   QString::fromStdString(written.error().text));
    } else if (restart_relevant) {
        window.set_settings_status(
            QStringLiteral("Gespeichert. Geräte-/FFT-Änderung wirkt erst nach Neustart."));
    } else {
        window.set_settings_status(QStringLiteral("Gespeichert."));
    }

    // From now on the selectors stand for what was stored.
    sync.filled.fft_device_filled_index = dialog.fft_device_index;
    sync.filled.fft_device_filled_name = next.fft_input.device;
    sync.filled.loudness_device_filled_index = dialog.loudness_device_index;
    sync.filled.loudness_device_filled_name = next.loudness_input.device;
    sync.synced = next;
}

void refill_dialog_if_changed(AppWindow& window, SharedState& shared, DialogSync& sync) {
    const Config stored = stored_config(shared);
    if (!dialog_keys_differ(sync.synced, stored)) return;
    fill_dialog(window, sync, stored, stored_device_names(shared));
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
    {
        auto config = shared.config.lock();
        if (config.broken()) die_on_broken_lock("configuration");
        config->alsa_card = card;
        // A failed write leaves the choice live for this run; the next save
        // of any kind writes it again.
        (void)save_config(*config, shared.config_path);
    }
    if (refresh) refresh();
}

void register_settings_callbacks(AppWindow& window, const SharedStatePtr& shared) {
    auto sync = std::make_shared<DialogSync>();
    fill_dialog(window, *sync, stored_config(*shared), stored_device_names(*shared));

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
