#include <benchmark/benchmark.h>

#include "capture/alsa_capture_host.h"
#include "capture/capture_supervisor.h"

namespace {

// One listing of the capture devices as start-up and every watch of the
// supervisor make it, on this machine's own ALSA configuration: the device
// hints and the capture judgement of each. The watch runs it every 1.5 s, so
// it has to stay far below a second.
void BM_ListCaptureDevices(benchmark::State& state) {
    size_t listed = 0;
    for (auto _ : state) {
        std::vector<std::string> names = capture_device_names(alsa_capture_host());
        listed = names.size();
        benchmark::DoNotOptimize(names);
    }
    state.counters["capture_devices"] = static_cast<double>(listed);
}
BENCHMARK(BM_ListCaptureDevices)->Unit(benchmark::kMillisecond);

}  // namespace
