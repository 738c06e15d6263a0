// How much one publication of the loudness values costs after a short and a long
// stretch of audio. The display runs for months, so the cost (and the memory)
// must not grow with the amount of audio measured.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <numbers>
#include <vector>

#include "loudness/loudness_measurement.h"

namespace {

constexpr uint32_t kRate = 48000;

// One minute of programme-like audio: a tone and noise whose level wanders
// between about -40 and -10 dBFS, so the loudness gate sees many levels.
std::vector<float> one_minute_of_audio() {
    std::vector<float> out(60 * kRate);
    uint32_t noise = 12345;
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double level_db = -25.0 + 15.0 * std::sin(2.0 * std::numbers::pi * t / 17.0);
        const double gain = std::pow(10.0, level_db / 20.0);
        noise = noise * 1664525u + 1013904223u;
        const double white = static_cast<double>(noise) / 4294967296.0 - 0.5;
        out[i] = static_cast<float>(
            gain * (0.7 * std::sin(2.0 * std::numbers::pi * 440.0 * t) + 0.6 * white));
    }
    return out;
}

long resident_kib() {
    long pages_total = 0, pages_resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages_total, &pages_resident) != 2) pages_resident = 0;
        std::fclose(f);
    }
    return pages_resident * 4;
}

// CPU time of this thread: steadier than wall time on a shared machine.
double thread_cpu_ns() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

double g_one_minute_ns = 0.0;

void BM_PublicationAfterMinutes(benchmark::State& state) {
    const int minutes = static_cast<int>(state.range(0));
    static const std::vector<float> minute = one_minute_of_audio();

    auto made = LoudnessMeasurement::make(kRate, LoudnessSettings{});
    if (!made) {
        state.SkipWithError(made.error().text.c_str());
        return;
    }
    LoudnessMeasurement& m = made.value();
    const long rss_before = resident_kib();
    const size_t block = 1024;
    for (int i = 0; i < minutes; ++i) {
        for (size_t start = 0; start + block <= minute.size(); start += block) {
            benchmark::DoNotOptimize(m.measure({minute.data() + start, block}));
        }
    }
    const long rss_after = resident_kib();

    const double begin = thread_cpu_ns();
    Levels last;
    for (auto _ : state) {
        last = m.publish();
        benchmark::DoNotOptimize(last);
    }
    const double ns = (thread_cpu_ns() - begin) / static_cast<double>(state.iterations());

    state.counters["cpu_ns_per_publication"] = ns;
    state.counters["rss_growth_kib"] = static_cast<double>(rss_after - rss_before);
    state.counters["integrated_lufs"] = last.integrated;
    if (minutes == 1) g_one_minute_ns = ns;
    if (minutes > 1 && g_one_minute_ns > 0.0)
        state.counters["ratio_to_1min"] = ns / g_one_minute_ns;
}

BENCHMARK(BM_PublicationAfterMinutes)
    ->Arg(1)
    ->Arg(60)
    ->Iterations(20000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
