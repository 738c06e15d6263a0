/*
 * Supplies the single process-wide mutex around FFTW's planner, a plan deleter that destroys plans
 * under it, and aligned-array factories that throw std::bad_alloc when fftwf_alloc_* returns null.
 */
#include "analysis/fft/fftw_handles.h"

#include <new>

std::mutex& fftw_planner_mutex() {
    static std::mutex mutex;
    return mutex;
}

void FftwPlanDeleter::operator()(fftwf_plan_s* plan) const {
    std::lock_guard lock(fftw_planner_mutex());
    fftwf_destroy_plan(plan);
}

FftwRealArray make_fftw_real_array(size_t count) {
    FftwRealArray array(fftwf_alloc_real(count));
    if (!array) throw std::bad_alloc();
    return array;
}

FftwComplexArray make_fftw_complex_array(size_t count) {
    FftwComplexArray array(fftwf_alloc_complex(count));
    if (!array) throw std::bad_alloc();
    return array;
}
