#pragma once

#include <fftw3.h>

#include <cstddef>
#include <memory>
#include <mutex>

// FFTW's planner and plan destruction are not thread-safe; every call to them
// in this program goes through this one mutex. Executing a finished plan is
// thread-safe and needs no lock.
std::mutex& fftw_planner_mutex();

struct FftwPlanDeleter {
    void operator()(fftwf_plan_s* plan) const;
};
using FftwPlanHandle = std::unique_ptr<fftwf_plan_s, FftwPlanDeleter>;

struct FftwFree {
    void operator()(void* memory) const { fftwf_free(memory); }
};
// SIMD-aligned arrays from fftwf_alloc_*, so any of them may be used with a
// plan that was made on other aligned arrays.
using FftwRealArray = std::unique_ptr<float[], FftwFree>;
using FftwComplexArray = std::unique_ptr<fftwf_complex[], FftwFree>;

FftwRealArray make_fftw_real_array(size_t count);
FftwComplexArray make_fftw_complex_array(size_t count);
