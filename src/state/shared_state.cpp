/*
 * Builds the shared state with the start configuration and pixel buffers sized to the default view
 * geometry.
 */
#include "state/shared_state.h"

namespace {

SpectrogramRing initial_ring() {
    SpectrogramRing ring;
    // 700 by 380 matches ViewGeometry's default spectrogram size, so the first frames fit before
    // the window reports its own size.
    ring.pixels = make_pixel_buffer(700, 380);
    return ring;
}

ViewGeometry initial_geometry(bool show_fft) {
    ViewGeometry geometry;
    geometry.live_fft_shown = show_fft;
    return geometry;
}

}  // namespace

// `start_config` is copied into `config`, not moved, because the `view_geometry` initializer reads
// `start_config.show_fft`. Members initialize in declaration order, and `view_geometry` is
// declared last.
SharedState::SharedState(std::string path, Config start_config, std::vector<std::string> devices,
                         std::optional<std::string> unreadable_config)
    : config_path(std::move(path)),
      config_unreadable(std::move(unreadable_config)),
      config(start_config),
      device_names(std::move(devices)),
      levels(Levels{}),
      spectrogram_pixels(initial_ring()),
      live_fft_pixels(make_pixel_buffer(700, 90)),
      view_geometry(initial_geometry(start_config.show_fft)) {}
