#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/config_file.h"
#include "core/channel.h"
#include "core/guarded.h"
#include "pixbuf/pixel_buffer.h"
#include "state/levels.h"

// One channel of audio, full scale -1..1, exactly as one capture callback (or one
// demo block) produced it.
using SampleBlock = std::vector<float>;

// Sample rates of the two analysis paths, sent once by the capture supervisor.
struct ReadyRates {
    uint32_t fft_rate = 0;
    uint32_t loudness_rate = 0;
};

// The size the window wants the analysis thread to paint, in device pixels.
struct ViewGeometry {
    uint32_t spectrogram_width = 700;
    uint32_t spectrogram_height = 380;
    uint32_t live_fft_width = 700;  // always equals spectrogram_width
    uint32_t live_fft_height = 90;
    bool live_fft_shown = true;
};

// Everything the UI thread and the worker threads share. Each guarded field has
// its own mutex; take them one at a time (the log ring's lock may be taken while
// `config` is held, and `config` while `save_lock` is held). Atomics use relaxed
// ordering.
struct SharedState {
    SharedState(std::string path, Config start_config, std::vector<std::string> devices,
                std::optional<std::string> unreadable_config = std::nullopt);

    const std::string config_path;
    // Why start-up could not use the file it found (nor keep a copy of it): a
    // file with settings this run never saw is never replaced.
    const std::optional<std::string> config_unreadable;
    Guarded<Config> config;
    // Keeps saves of the file in order. Held while the disk works, so `config`
    // is never held then: the refresh tick takes `config` on every frame.
    std::mutex save_lock;
    // How saves flush the file to the disk (empty: fsync). Tests slow it down.
    FileSync file_sync;
    std::atomic<uint64_t> config_generation{0};
    Guarded<std::vector<std::string>> device_names;
    Guarded<Levels> levels;
    Guarded<SpectrogramRing> spectrogram_pixels;
    Guarded<PixelBuffer> live_fft_pixels;
    Guarded<ViewGeometry> view_geometry;
    std::atomic<int32_t> throttle_bits{-1};
    std::atomic<uint32_t> input_mask{0};
    std::atomic<bool> restart_needed{false};
    std::atomic<bool> synthetic{false};
    std::atomic<bool> audio_ok{true};
    std::atomic<bool> inputs_valid{false};
};

using SharedStatePtr = std::shared_ptr<SharedState>;
