#include "analysis/analysis_thread.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "analysis/analysis_pipeline.h"
#include "core/log_ring.h"

namespace {

std::optional<ViewGeometry> read_geometry(SharedState& shared) {
    auto geometry = shared.view_geometry.lock();
    if (geometry.broken()) return std::nullopt;
    return *geometry;
}

std::optional<Config> read_config(SharedState& shared) {
    auto config = shared.config.lock();
    if (config.broken()) return std::nullopt;
    return *config;
}

void stop_on_broken_lock() {
    log_push("[audio] Analyse angehalten: gemeinsamer Zustand ist beschädigt.");
}

void store_rows(SharedState& shared, const RenderedRows& rows) {
    auto ring = shared.spectrogram_pixels.lock();
    if (ring.broken()) return;
    write_rows(*ring, rows);
}

// Hands the painted picture over by swapping byte buffers, so the lock is held
// for a pointer swap instead of a copy; `picture` gets the old bytes back as
// scratch for the next paint.
void store_live_picture(SharedState& shared, PixelBuffer& picture) {
    auto live = shared.live_fft_pixels.lock();
    if (live.broken()) return;
    if (live->bytes.size() != picture.bytes.size()) return;
    std::swap(live->bytes, picture.bytes);
}

}  // namespace

bool fit_pictures(SharedState& shared, const ViewGeometry& geometry) {
    {
        auto ring = shared.spectrogram_pixels.lock();
        if (ring.broken()) return false;
        PixelBuffer& pixels = ring->pixels;
        if (pixels.width != geometry.spectrogram_width ||
            pixels.height != geometry.spectrogram_height) {
            resize_pixel_buffer(pixels, geometry.spectrogram_width, geometry.spectrogram_height);
            ring->next_row = 0;
            ++ring->restarts;
        }
    }
    auto live = shared.live_fft_pixels.lock();
    if (live.broken()) return false;
    size_t live_bytes = static_cast<size_t>(geometry.live_fft_width) * geometry.live_fft_height * 3;
    if (live->width != geometry.live_fft_width || live->height != geometry.live_fft_height ||
        live->bytes.size() != live_bytes) {
        resize_pixel_buffer(*live, geometry.live_fft_width, geometry.live_fft_height);
    }
    return true;
}

void analysis_thread(Receiver<SampleBlock> fft_samples, Config config, SharedStatePtr shared,
                     uint32_t fft_rate) {
    // The generation is read before the geometry: a view change that lands in
    // between is then seen as a change on the first block, not lost.
    uint64_t generation = shared->config_generation.load(std::memory_order_relaxed);
    std::optional<ViewGeometry> geometry = read_geometry(*shared);
    if (!geometry) return stop_on_broken_lock();

    auto created = AnalysisPipeline::create(static_cast<uint32_t>(config.fft_size), fft_rate,
                                            config, *geometry);
    if (!created) {
        log_push("[audio] FFT konnte nicht vorbereitet werden: " + created.error().text);
        std::fflush(stderr);
        std::_Exit(EXIT_FAILURE);
    }
    AnalysisPipeline& pipeline = *created.value();
    if (!fit_pictures(*shared, *geometry)) return stop_on_broken_lock();

    PixelBuffer live_picture;
    while (std::optional<SampleBlock> block = fft_samples.recv()) {
        uint64_t now = shared->config_generation.load(std::memory_order_relaxed);
        if (now != generation) {
            std::optional<Config> fresh = read_config(*shared);
            if (!fresh) return stop_on_broken_lock();
            geometry = read_geometry(*shared);
            if (!geometry) return stop_on_broken_lock();
            pipeline.retune(*fresh, *geometry);
            if (!fit_pictures(*shared, *geometry)) return stop_on_broken_lock();
            generation = now;
        }

        if (pipeline.process_block(*block) > 0) store_rows(*shared, pipeline.rows());

        // The strip shows one spectrum at a time, so while more blocks are
        // already waiting it is painted only for the newest of them: the bars
        // cost width x height pixels per block, far more than the rows.
        if (geometry->live_fft_shown && pipeline.live_spectrum_pending() &&
            fft_samples.pending() == 0) {
            pipeline.paint_live(live_picture);
            store_live_picture(*shared, live_picture);
        }
    }
}
