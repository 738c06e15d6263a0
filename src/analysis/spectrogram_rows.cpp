/*
 * Turns a batch of frames into spectrogram rows, one row per frame, either across a TBB pool or on
 * the calling thread. Pool threads each get their own FftWorker built from the shared plan, so
 * transforms never share buffers. `prepare` sizes the output first; each frame then writes only
 * its own row slice, so rows may be filled in any order. The batch's frames point into the sample
 * ring and must stay valid for the whole call.
 */
#include "analysis/spectrogram_rows.h"

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include <cstring>

#include "analysis/row_painting.h"

class PoolWorkers {
  public:
    // A thread's worker is made on its first `local()` call and then reused for every later piece
    // it runs.
    explicit PoolWorkers(FftPlanPtr plan) : workers_([plan] { return make_fft_worker(plan); }) {}
    FftWorker& local() { return workers_.local(); }

  private:
    tbb::enumerable_thread_specific<FftWorker> workers_;
};

void PoolWorkersDeleter::operator()(PoolWorkers* workers) const { delete workers; }

PoolWorkersPtr make_pool_workers(FftPlanPtr plan) {
    return PoolWorkersPtr(new PoolWorkers(std::move(plan)));
}

namespace {

SpectrumView output_view(const FftWorker& worker) {
    return {reinterpret_cast<const float*>(worker.output.get()), spectrum_bins(*worker.plan),
            amplitude_scale(*worker.plan)};
}

void prepare(const FrameBatch& frames, const RenderTables& tables, RenderedRows& out) {
    out.row_bytes = tables.spectrogram_ranges.size() * 3;
    out.count = frames.count;
    // Sized before any thread starts, because threads write into disjoint slices and a resize
    // during the loop could move the buffer.
    out.bytes.resize(out.row_bytes * frames.count);
}

void render_one(const FrameBatch& frames, const RenderTables& tables, const LevelSteps& steps,
                FftWorker& worker, size_t i, RenderedRows& out) {
    transform_frame(worker, frames.frame(i));
    SpectrumView view = output_view(worker);
    paint_spectrogram_row(view, tables, steps, out.bytes.data() + i * out.row_bytes);
    // Only the final frame copies its spectrum, and it does so before this worker transforms
    // another frame and overwrites its output.
    if (i + 1 == frames.count) {
        out.last_spectrum.resize(view.bins * 2);
        std::memcpy(out.last_spectrum.data(), view.re_im, view.bins * 2 * sizeof(float));
    }
}

}  // namespace

void render_spectrogram_rows(const FrameBatch& frames, const RenderTables& tables,
                             const LevelSteps& steps, PoolWorkers& workers, RenderedRows& out) {
    prepare(frames, tables, out);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, frames.count),
                      [&](const tbb::blocked_range<size_t>& piece) {
                          FftWorker& worker = workers.local();
                          for (size_t i = piece.begin(); i != piece.end(); ++i) {
                              render_one(frames, tables, steps, worker, i, out);
                          }
                      });
}

void render_rows_here(const FrameBatch& frames, const RenderTables& tables, const LevelSteps& steps,
                      FftWorker& worker, RenderedRows& out) {
    prepare(frames, tables, out);
    for (size_t i = 0; i < frames.count; ++i) render_one(frames, tables, steps, worker, i, out);
}

SpectrumView spectrum_view(const FftPlan& plan, const std::vector<float>& re_im) {
    // The min keeps a short vector in bounds: with 1025 plan bins and 2000 floats, 1000 bins are
    // shown.
    return {re_im.data(), std::min(re_im.size() / 2, spectrum_bins(plan)), amplitude_scale(plan)};
}
