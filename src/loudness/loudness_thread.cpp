#include "loudness/loudness_thread.h"

#include <optional>
#include <string>

#include "core/log_ring.h"
#include "loudness/flush_denormals.h"
#include "loudness/loudness_measurement.h"

namespace {

// Nothing when the lock was left broken: the settings can no longer be trusted.
std::optional<LoudnessSettings> read_settings(SharedState& shared) {
    auto config = shared.config.lock();
    if (config.broken()) return std::nullopt;
    return loudness_settings_of(*config);
}

void store_levels(SharedState& shared, const Levels& levels) {
    auto held = shared.levels.lock();
    if (held.broken()) return;
    *held = levels;
}

}  // namespace

void loudness_thread(Receiver<SampleBlock> loudness_samples, SharedStatePtr shared,
                     uint32_t loudness_rate) {
    // Silence drives the filter states into denormals otherwise.
    enable_flush_to_zero();

    auto made = LoudnessMeasurement::make(loudness_rate, LoudnessSettings{});
    if (!made) {
        log_push("[loudness] Init fehlgeschlagen: " + made.error().text);
        return;
    }
    LoudnessMeasurement& measurement = made.value();

    // Read before the lock, so a change that lands meanwhile is seen on the next block.
    uint64_t generation = shared->config_generation.load(std::memory_order_relaxed);
    auto start_settings = read_settings(*shared);
    if (!start_settings) return;
    measurement.apply_settings(*start_settings);

    while (auto block = loudness_samples.recv()) {
        const uint64_t now = shared->config_generation.load(std::memory_order_relaxed);
        if (now != generation) {
            auto settings = read_settings(*shared);
            if (!settings) return;
            measurement.apply_settings(*settings);
            generation = now;
        }
        if (auto levels = measurement.measure(*block)) store_levels(*shared, *levels);
    }
}
