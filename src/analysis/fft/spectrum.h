#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "analysis/fft/fftw_handles.h"
#include "core/result.h"

// The forward real-input transform of N points (N/2 + 1 unnormalised outputs)
// with its Hann window. Made once per analysis and shared read-only.
struct FftPlan {
    uint32_t size = 0;
    FftwPlanHandle plan;
    // sin^2(pi j / (N - 1)): a symmetric Hann window, near 0 at both ends.
    std::vector<float> window;
    float window_sum = 0.0f;
};

using FftPlanPtr = std::shared_ptr<const FftPlan>;

// Fails with a text when FFTW cannot make the plan or N is below 2.
Result<FftPlanPtr> make_fft_plan(uint32_t size);

// One transform at a time: every thread that transforms owns one worker.
struct FftWorker {
    FftPlanPtr plan;
    FftwRealArray input;
    FftwComplexArray output;  // N/2 + 1 values after `transform_frame`
    std::vector<float> db;    // N/2 + 1 values after `compute_spectrum_db`
};

// Buffers from FFTW's aligned allocator; the dB values start at -120.
FftWorker make_fft_worker(FftPlanPtr plan);

inline size_t spectrum_bins(const FftPlan& plan) { return plan.size / 2 + 1; }

// Windows the frame (missing samples count as 0) into the worker's input and
// transforms it into the worker's output.
void transform_frame(FftWorker& worker, std::span<const float> frame);

// Amplitude scale that makes a full-scale sine centred on a bin read about 0 dB.
inline float amplitude_scale(const FftPlan& plan) { return 2.0f / plan.window_sum; }

// dB of a bin magnitude; the 1e-9 floor makes digital silence read -180 dB
// instead of -inf.
inline float decibels_of_magnitude(float magnitude, float scale) {
    return 20.0f * std::log10(scale * magnitude + 1e-9f);
}

// dB of one bin. hypot keeps large parts from overflowing.
inline float magnitude_db(float re, float im, float scale) {
    return decibels_of_magnitude(std::hypot(re, im), scale);
}

// The whole dB spectrum of a frame, bin by bin. The painting takes a shortcut
// that gives the same pixels (see row_painting.h); this is the plain form.
const std::vector<float>& compute_spectrum_db(FftWorker& worker, std::span<const float> frame);
