/*
 * Runs one UI refresh on the GUI thread: it reads the shared state under its locks, turns it into
 * window properties with the pure helpers, and pushes only what changed since the last tick.
 * RefreshState remembers what each setter last received, so most ticks do little. Order matters:
 * layout fixes the strip height and visibility that geometry uses, and geometry may bump the
 * config generation that scales and lamps then see in the same tick.
 */
#include "main/refresh_tick.h"

#include "core/fatal.h"
#include "core/text_format.h"
#include "main/logic/refresh_logic.h"
#include "main/logic/ring_copy.h"
#include "main/logic/scale_labels.h"
#include "main/window_rows.h"

namespace {

void update_layout(RefreshState& state, AppWindow& window, const LogicalSize& size, bool show_fft,
                   bool show_meters) {
    const LayoutSizes layout = layout_sizes(size.width, size.height, show_fft, show_meters);
    // Compared as whole pixels, so sub-pixel size changes push nothing.
    const auto meters = round_saturating<int32_t>(layout.meters_width);
    const auto strip = round_saturating<int32_t>(layout.live_fft_height);
    if (meters == state.layout_meters_width && strip == state.layout_strip_height &&
        layout.live_fft_visible == state.strip_visible && show_meters == state.meters_shown) {
        return;
    }
    state.layout_meters_width = meters;
    state.layout_strip_height = strip;
    state.strip_visible = layout.live_fft_visible;
    state.meters_shown = show_meters;
    // The unrounded strip height is what update_geometry turns into device pixels.
    state.strip_height = layout.live_fft_height;
    window.set_meters_width(layout.meters_width);
    window.set_live_fft_height(layout.live_fft_height);
    window.set_live_fft_visible(layout.live_fft_visible);
    window.set_meters_visible(show_meters);
}

void update_geometry(RefreshState& state, AppWindow& window, double scale) {
    const ViewGeometry candidate =
        view_geometry_for(scale, window.spectrogram_width(), window.spectrogram_height(),
                          state.strip_height, state.strip_visible, state.geometry);
    // Unchanged geometry is neither published nor followed by a generation bump.
    if (same_geometry(candidate, state.geometry)) return;
    state.geometry = candidate;
    {
        auto geometry = state.shared->view_geometry.lock();
        if (geometry.broken()) die_on_broken_lock("view geometry");
        *geometry = candidate;
    }
    // Raising the generation also makes update_scales and update_lamps rebuild in this tick, since
    // ui_refresh_tick loads it afterwards.
    state.shared->config_generation.fetch_add(1, std::memory_order_relaxed);
}

void update_scales(RefreshState& state, AppWindow& window, uint64_t generation) {
    if (generation == state.labels_generation) return;
    state.labels_generation = generation;
    // Labels are computed under the config lock and handed to the window after it is released.
    std::vector<ScaleTickRow> frequencies, dba;
    {
        auto config = state.shared->config.lock();
        if (config.broken()) die_on_broken_lock("config");
        frequencies = frequency_labels(config->min_freq, config->max_freq, config->freq_scale);
        dba = db_scale_ticks(config->dba_min, config->dba_max);
    }
    window.freq_labels()->set_rows(scale_rows(frequencies));
    // The LUFS scale is fixed but is pushed again together with the others.
    window.lufs_scale_labels()->set_rows(scale_rows(lufs_scale_ticks()));
    window.dba_scale_labels()->set_rows(scale_rows(dba));
}

void update_banner(RefreshState& state, AppWindow& window) {
    const int32_t throttle = state.shared->throttle_bits.load(std::memory_order_relaxed);
    const int audio = state.shared->audio_ok.load(std::memory_order_relaxed) ? 1 : 0;
    // A status_audio of 2 is neither 0 nor 1, so it forces the banner to be built.
    if (state.status_audio != 2 && state.status_throttle == throttle &&
        state.status_audio == audio) {
        return;
    }
    state.status_throttle = throttle;
    state.status_audio = audio;
    const StatusBanner banner = status_banner(throttle, audio == 1);
    window.set_status_text(qt_text(banner.text));
    window.set_status_color(opaque_color(banner.rgb));
}

void update_lamps(RefreshState& state, AppWindow& window, uint64_t generation) {
    const uint32_t mask = state.shared->input_mask.load(std::memory_order_relaxed);
    if (mask == state.lamps_mask && generation == state.lamps_generation) return;
    state.lamps_mask = mask;
    state.lamps_generation = generation;
    std::vector<InputLedCfg> leds;
    {
        auto config = state.shared->config.lock();
        if (config.broken()) die_on_broken_lock("config");
        // The LED list is copied so that the config lock is released before the rows are built.
        leds = config->input_leds;
    }
    window.tile_lamps()->set_rows(lamp_rows(tile_lamps_for(leds, mask)));
}

void copy_spectrogram(RefreshState& state, AppWindow& window) {
    auto ring = state.shared->spectrogram_pixels.lock();
    // A broken ring lock only skips this tick's copy, unlike the config and levels locks, which
    // end the program.
    if (ring.broken()) return;
    if (!ring_is_consistent(*ring))
        die_on_broken_invariant("spectrogram ring smaller than its size");
    // Without new rows (no audio, say) the window keeps the picture it has.
    if (!state.spectrogram.update(*ring)) return;
    // The window draws the ring from next_row, so the start is set together with the image, both
    // while the ring lock is held.
    window.set_spectrogram_ring_start(static_cast<int>(ring->next_row));
    window.set_spectrogram_image(state.spectrogram.image());
}

void copy_live_fft(RefreshState& state, AppWindow& window) {
    auto strip = state.shared->live_fft_pixels.lock();
    if (strip.broken()) return;
    if (!buffer_is_consistent(*strip))
        die_on_broken_invariant("live FFT buffer does not match its size");
    // An empty strip clears the window's image instead of acquiring a zero-sized one.
    if (strip->width == 0 || strip->height == 0) {
        window.set_live_fft_image(QImage());
        return;
    }
    QImage& image = state.live_fft_images.acquire(static_cast<int>(strip->width),
                                                  static_cast<int>(strip->height));
    // bytesPerLine / 4 turns the image's row length in bytes into the 32-bit stride the copy
    // expects.
    copy_buffer_rgb32(*strip, reinterpret_cast<uint32_t*>(image.bits()),
                      static_cast<size_t>(image.bytesPerLine()) / 4);
    // The window's reference keeps the pool from reusing this image until it is let go.
    window.set_live_fft_image(image);
}

// The loudness thread publishes ten times a second and the timer ticks faster:
// levels that did not change are not formatted again.
void update_levels(RefreshState& state, AppWindow& window, const LevelSettings& settings) {
    Levels levels;
    {
        auto held = state.shared->levels.lock();
        if (held.broken()) die_on_broken_lock("levels");
        // Copied out so that formatting and the setters run without the levels lock.
        levels = *held;
    }
    // Changed settings alone also refresh the panel, since they move the bars, caption and colour.
    if (state.levels_shown == levels && state.level_settings_shown == settings) return;
    state.levels_shown = levels;
    state.level_settings_shown = settings;
    const LevelTexts texts = level_texts(levels, settings);
    window.set_momentary_text(qt_text(texts.momentary));
    window.set_short_term_text(qt_text(texts.short_term));
    window.set_integrated_text(qt_text(texts.integrated));
    window.set_true_peak_text(qt_text(texts.true_peak));
    window.set_dba_text(qt_text(texts.dba));
    const LevelBars bars = level_bars(levels, settings);
    window.set_momentary_level(bars.momentary);
    window.set_lufs_long_level(bars.lufs_long);
    window.set_dba_level(bars.dba);
    window.set_dba_long_level(bars.dba_long);
    window.set_tp_short_level(bars.tp_short);
    window.set_tp_long_level(bars.tp_long);
    window.set_long_term_text(qt_text(texts.long_term));
    window.set_long_term_caption(qt_text(texts.long_term_caption));
    window.set_long_term_color(
        opaque_color(long_term_rgb(levels.long_term, settings.lufs_target, settings.lufs_tolerance,
                                   settings.lufs_transition)));
}

}  // namespace

RefreshState make_refresh_state(AppWindow& window, SharedStatePtr shared, const Config& config) {
    RefreshState state;
    // Recorded so that ui_refresh_tick ignores calls from any other thread.
    state.ui_thread = std::this_thread::get_id();
    state.window = &window;
    state.shared = std::move(shared);
    // The remembered layout starts from the config's visibility flags and the window's current
    // meter width, so the first tick's update_layout pushes only when these differ.
    state.geometry.live_fft_shown = config.show_fft;
    state.layout_meters_width = round_saturating<int32_t>(window.meters_width());
    state.strip_visible = config.show_fft;
    state.meters_shown = config.show_meters;
    return state;
}

void ui_refresh_tick(RefreshState& state) {
    if (std::this_thread::get_id() != state.ui_thread) return;
    QPointer<AppWindow> held = state.window;
    // The tick holds the window through a QPointer, and a null window ends the tick early.
    if (held.isNull()) return;
    AppWindow& window = *held;
    SharedState& shared = *state.shared;

    const LogicalSize size =
        logical_window_size(window.device_width(), window.device_height(), window.scale_factor());
    bool show_fft, show_meters;
    LevelSettings level_settings;
    {
        // Config values are read once per tick under the lock, which is released before the update
        // steps lock it again.
        auto config = shared.config.lock();
        if (config.broken()) die_on_broken_lock("config");
        show_fft = config->show_fft;
        show_meters = config->show_meters;
        level_settings = level_settings_of(*config);
    }
    update_layout(state, window, size, show_fft, show_meters);
    update_geometry(state, window, size.scale);
    // Loaded after update_geometry so that its bump is seen now.
    const uint64_t generation = shared.config_generation.load(std::memory_order_relaxed);
    update_scales(state, window, generation);
    update_banner(state, window);

    const bool restart = shared.restart_needed.load(std::memory_order_relaxed);
    if (restart != state.restart_shown) {
        state.restart_shown = restart;
        window.set_restart_notice_visible(restart);
    }
    const bool inputs = shared.inputs_valid.load(std::memory_order_relaxed);
    if (inputs != state.inputs_shown) {
        state.inputs_shown = inputs;
        window.set_inputs_visible(inputs);
    }
    update_lamps(state, window, generation);
    copy_spectrogram(state, window);
    // A hidden strip is not copied and hidden meters are not formatted.
    if (state.strip_visible) copy_live_fft(state, window);
    if (state.meters_shown) update_levels(state, window, level_settings);
}
