#include "analysis/fft/spectrum.h"

#include <string>

namespace {

std::vector<float> hann_window(uint32_t size) {
    constexpr float kPi = 3.1415927f;
    std::vector<float> window(size);
    float denominator = static_cast<float>(size - 1);
    for (uint32_t j = 0; j < size; ++j) {
        float s = std::sin(kPi * static_cast<float>(j) / denominator);
        window[j] = s * s;
    }
    return window;
}

}  // namespace

Result<FftPlanPtr> make_fft_plan(uint32_t size) {
    if (size < 2) return Error{"FFT size " + std::to_string(size) + " is too small"};
    auto plan = std::make_shared<FftPlan>();
    plan->size = size;
    {
        // Planned on scratch arrays from the same aligned allocator as every
        // worker's, so the workers can run it on their own arrays.
        FftwRealArray in = make_fftw_real_array(size);
        FftwComplexArray out = make_fftw_complex_array(size / 2 + 1);
        // FFTW_ESTIMATE: measuring would take seconds on a small board and
        // buys nothing at these sizes.
        std::lock_guard lock(fftw_planner_mutex());
        plan->plan.reset(
            fftwf_plan_dft_r2c_1d(static_cast<int>(size), in.get(), out.get(), FFTW_ESTIMATE));
    }
    if (!plan->plan) {
        return Error{"FFTW could not plan a real transform of " + std::to_string(size) + " points"};
    }
    plan->window = hann_window(size);
    float sum = 0.0f;
    for (float w : plan->window) sum += w;
    plan->window_sum = sum;
    return FftPlanPtr(std::move(plan));
}

FftWorker make_fft_worker(FftPlanPtr plan) {
    FftWorker worker;
    size_t bins = spectrum_bins(*plan);
    worker.input = make_fftw_real_array(plan->size);
    worker.output = make_fftw_complex_array(bins);
    worker.db.assign(bins, -120.0f);
    worker.plan = std::move(plan);
    return worker;
}

void transform_frame(FftWorker& worker, std::span<const float> frame) {
    const FftPlan& plan = *worker.plan;
    // The three arrays never overlap; saying so lets the multiply vectorise.
    const float* __restrict window = plan.window.data();
    const float* __restrict samples = frame.data();
    float* __restrict input = worker.input.get();
    size_t filled = std::min<size_t>(frame.size(), plan.size);
    for (size_t i = 0; i < filled; ++i) input[i] = samples[i] * window[i];
    for (size_t i = filled; i < plan.size; ++i) input[i] = 0.0f;
    fftwf_execute_dft_r2c(plan.plan.get(), input, worker.output.get());
}

const std::vector<float>& compute_spectrum_db(FftWorker& worker, std::span<const float> frame) {
    // FFTW's execute has no failure mode, so every call refreshes all bins.
    transform_frame(worker, frame);
    float scale = amplitude_scale(*worker.plan);
    const fftwf_complex* out = worker.output.get();
    for (size_t k = 0; k < worker.db.size(); ++k) {
        worker.db[k] = magnitude_db(out[k][0], out[k][1], scale);
    }
    return worker.db;
}
