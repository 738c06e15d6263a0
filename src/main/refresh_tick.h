#pragma once

#include <QPointer>
#include <cstdint>
#include <optional>
#include <thread>

#include "main/app_window.h"
#include "main/image_pool.h"
#include "main/logic/refresh_logic.h"
#include "main/spectrogram_picture.h"
#include "state/shared_state.h"

// What the refresh timer keeps between ticks: the values it last wrote, so that
// it writes a property only when its source changed.
struct RefreshState {
    uint32_t lamps_mask = UINT32_MAX;
    uint64_t lamps_generation = UINT64_MAX;
    std::thread::id ui_thread;
    QPointer<AppWindow> window;
    uint64_t labels_generation = UINT64_MAX;
    SharedStatePtr shared;
    std::optional<int32_t> status_throttle;
    int status_audio = 2;  // 0 false, 1 true, 2 no banner built yet
    ViewGeometry geometry;
    float strip_height = 84.0f;
    int32_t layout_meters_width = 0;
    int32_t layout_strip_height = 84;
    bool strip_visible = true;
    bool meters_shown = true;
    bool restart_shown = false;
    bool inputs_shown = false;
    std::optional<Levels> levels_shown;
    std::optional<LevelSettings> level_settings_shown;
    SpectrogramPicture spectrogram;
    ImagePool live_fft_images;
};

// The state at start, for a window that start-up has just given its layout values.
RefreshState make_refresh_state(AppWindow& window, SharedStatePtr shared, const Config& config);

// One tick of the refresh timer: moves the shared state into the window. Does
// nothing off the UI thread or once the window is gone.
void ui_refresh_tick(RefreshState& state);
