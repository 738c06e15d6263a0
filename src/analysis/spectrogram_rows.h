#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/fft/spectrum.h"
#include "analysis/framing.h"
#include "analysis/row_painting.h"
#include "viz/render_tables.h"

// The FFT workers of the process-wide thread pool, one per pool thread, made
// on first use and kept for the life of the analysis.
class PoolWorkers;

struct PoolWorkersDeleter {
    void operator()(PoolWorkers* workers) const;
};
using PoolWorkersPtr = std::unique_ptr<PoolWorkers, PoolWorkersDeleter>;

PoolWorkersPtr make_pool_workers(FftPlanPtr plan);

// Where the rows of one block go: `count` rows of `row_bytes`, in frame order,
// and the transform output of the last frame (for the live FFT strip).
struct RenderedRows {
    size_t row_bytes = 0;
    size_t count = 0;
    std::vector<uint8_t> bytes;
    std::vector<float> last_spectrum;  // re/im interleaved, N/2 + 1 bins
};

// Transforms and paints every frame of the batch on the thread pool; each pool
// thread works through a contiguous piece of frames with its own FftWorker.
// Returns when all rows are done.
void render_spectrogram_rows(const FrameBatch& frames, const RenderTables& tables,
                             const LevelSteps& steps, PoolWorkers& workers, RenderedRows& out);

// The same for a batch on the calling thread's own worker.
void render_rows_here(const FrameBatch& frames, const RenderTables& tables, const LevelSteps& steps,
                      FftWorker& worker, RenderedRows& out);

SpectrumView spectrum_view(const FftPlan& plan, const std::vector<float>& re_im);
