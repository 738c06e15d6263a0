#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "analysis/fft/spectrum.h"
#include "analysis/framing.h"
#include "analysis/spectrogram_rows.h"
#include "config/config.h"
#include "core/result.h"
#include "pixbuf/pixel_buffer.h"
#include "state/shared_state.h"
#include "viz/render_tables.h"

// Everything between a received sample block and finished pixels, without the
// shared state: the analysis thread feeds it and copies its output under the
// locks; the tests and benchmarks drive it directly.
class AnalysisPipeline {
  public:
    // FFT size and rate stay for the pipeline's life.
    static Result<std::unique_ptr<AnalysisPipeline>> create(uint32_t fft_size, uint32_t rate,
                                                            const Config& config,
                                                            const ViewGeometry& geometry);

    // Takes a new hop and new render tables; the sample backlog stays.
    void retune(const Config& config, const ViewGeometry& geometry);

    // Appends the block, cuts its frames and paints one row per frame (one
    // frame on this thread, several on the thread pool). Returns the row count.
    size_t process_block(std::span<const float> block);

    const RenderedRows& rows() const { return rows_; }

    // True once a frame has been transformed since the last live paint.
    bool live_spectrum_pending() const { return live_pending_; }

    // Paints the newest transformed frame as live FFT bars.
    void paint_live(PixelBuffer& picture);

    uint32_t fft_size() const { return plan_->size; }
    uint32_t rate() const { return rate_; }
    uint32_t hop() const { return hop_; }
    const RenderTables& tables() const { return tables_; }

  private:
    AnalysisPipeline(FftPlanPtr plan, uint32_t rate);

    FftPlanPtr plan_;
    uint32_t rate_;
    uint32_t hop_ = 1;
    RenderTables tables_;
    LevelSteps steps_;
    FftWorker own_worker_;
    PoolWorkersPtr pool_workers_;
    SampleRing ring_;
    FrameBatch frames_;
    RenderedRows rows_;
    bool live_pending_ = false;
};

// Copies the rows into the ring in frame order, advancing `next_row` and
// `rows_written`; rows shorter than a ring row are skipped.
void write_rows(SpectrogramRing& ring, const RenderedRows& rows);
