/*
 * Sets the per-thread floating-point control bits that flush denormal results and inputs to zero:
 * MXCSR FTZ and DAZ on x86, FPCR.FZ on AArch64, and nothing on other targets.
 */
#include "loudness/flush_denormals.h"

#include <cstdint>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

void enable_flush_to_zero() {
#if defined(__SSE__) || defined(__x86_64__)
    constexpr unsigned kFlushToZero = 0x8000;
    constexpr unsigned kDenormalsAreZero = 0x0040;
    _mm_setcsr(_mm_getcsr() | kFlushToZero | kDenormalsAreZero);
#elif defined(__aarch64__)
    // FPCR.FZ also makes denormal inputs count as zero.
    uint64_t fpcr = 0;
    asm volatile("mrs %0, fpcr" : "=r"(fpcr));
    fpcr |= uint64_t{1} << 24;
    asm volatile("msr fpcr, %0" : : "r"(fpcr));
#endif
}
