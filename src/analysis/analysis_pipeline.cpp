/*
 * Turns incoming sample blocks into spectrogram rows and a live spectrum picture. create builds
 * the FFT plan plus one worker for this thread and a pool sharing the plan, then retune derives
 * the hop, render tables and level steps from the config and view. process_block appends samples
 * to the ring, cuts hop-spaced frames and renders one row per frame, after which rows() and
 * paint_live read the result; write_rows copies those rows into the circular spectrogram picture.
 */
#include "analysis/analysis_pipeline.h"

#include <algorithm>
#include <cstring>

namespace {

// Batches of at least this many frames go to the pool; smaller ones are rendered on the calling
// thread.
constexpr size_t kParallelFrames = 8;

}  // namespace

Result<std::unique_ptr<AnalysisPipeline>> AnalysisPipeline::create(uint32_t fft_size, uint32_t rate,
                                                                   const Config& config,
                                                                   const ViewGeometry& geometry) {
    auto plan = make_fft_plan(fft_size);
    if (!plan) return plan.error();
    std::unique_ptr<AnalysisPipeline> pipeline(new AnalysisPipeline(plan.value(), rate));
    // Runs retune once here so hop_, tables_ and steps_ match the config before the first block;
    // otherwise hop_ would stay 1.
    pipeline->retune(config, geometry);
    return pipeline;
}

AnalysisPipeline::AnalysisPipeline(FftPlanPtr plan, uint32_t rate)
    : plan_(plan),
      rate_(rate),
      own_worker_(make_fft_worker(plan)),
      pool_workers_(make_pool_workers(plan)) {
    ring_.samples.reserve(static_cast<size_t>(2 * kRingFrames + 2) * plan->size);
}

void AnalysisPipeline::retune(const Config& config, const ViewGeometry& geometry) {
    hop_ = frame_hop(plan_->size, config.fft_overlap);
    tables_ = build_render_tables(config, plan_->size, rate_, geometry.spectrogram_width,
                                  geometry.live_fft_width, geometry.live_fft_height);
    steps_ = build_level_steps(tables_, amplitude_scale(*plan_));
}

size_t AnalysisPipeline::process_block(std::span<const float> block) {
    append_block(ring_, block, plan_->size);
    cut_frames(ring_, plan_->size, hop_, frames_);
    // Resetting the count keeps rows() from handing out the previous block's rows again;
    // live_pending_ stays as it was.
    if (frames_.count == 0) {
        rows_.count = 0;
        return 0;
    }
    // Waking the pool costs more than a few transforms (its workers spin while
    // they wait), so small batches, the usual case, stay on this thread.
    if (frames_.count < kParallelFrames) {
        render_rows_here(frames_, tables_, steps_, own_worker_, rows_);
    } else {
        render_spectrogram_rows(frames_, tables_, steps_, *pool_workers_, rows_);
    }
    // Stays set until paint_live clears it.
    live_pending_ = true;
    return rows_.count;
}

void AnalysisPipeline::paint_live(PixelBuffer& picture) {
    paint_live_fft(spectrum_view(*plan_, rows_.last_spectrum), tables_, steps_, picture);
    live_pending_ = false;
}

void write_rows(SpectrogramRing& ring, const RenderedRows& rows) {
    PixelBuffer& pixels = ring.pixels;
    size_t row_bytes = static_cast<size_t>(pixels.width) * 3;
    // A zero-sized picture, rendered rows narrower than a picture row, or bytes fewer than width ×
    // height × 3 leave the ring untouched. Width 800 needs 2400 bytes per row; wider rendered rows
    // pass and their extra bytes are ignored.
    if (row_bytes == 0 || pixels.height == 0) return;
    if (rows.row_bytes < row_bytes) return;
    if (pixels.bytes.size() < row_bytes * pixels.height) return;
    for (size_t i = 0; i < rows.count; ++i) {
        // Restarts at row 0 when next_row lies outside the picture. With height 100 and next_row
        // 99, row 99 is written and next_row wraps to 0.
        if (ring.next_row >= pixels.height) ring.next_row = 0;
        std::memcpy(pixel_row(pixels, ring.next_row), rows.bytes.data() + i * rows.row_bytes,
                    row_bytes);
        ring.next_row = (ring.next_row + 1) % pixels.height;
    }
    ring.rows_written += rows.count;
}
