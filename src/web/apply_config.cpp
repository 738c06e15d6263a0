#include "web/apply_config.h"

#include "config/config_file.h"
#include "config/log_ring.h"

namespace {

bool needs_restart(const Config& stored, const Config& next) {
    return stored.fft_input != next.fft_input || stored.loudness_input != next.loudness_input ||
           stored.fft_size != next.fft_size || stored.audio_buffer != next.audio_buffer;
}

}  // namespace

Status apply_web_config(SharedState& shared, Config config) {
    Status outcome = ok_status();
    {
        auto stored = shared.config.lock();  // a broken lock is used all the same
        if (config.ha_token.empty()) config.ha_token = stored->ha_token;
        if (needs_restart(*stored, config)) shared.restart_needed.store(true, std::memory_order_relaxed);
        *stored = std::move(config);
        outcome = save_config(*stored, shared.config_path);
        if (outcome) {
            log_push("[web] Konfiguration gespeichert.");
        } else {
            log_push("[web] Config speichern fehlgeschlagen (" + shared.config_path +
                     "): " + outcome.error().text);
        }
    }
    shared.config_generation.fetch_add(1, std::memory_order_relaxed);
    return outcome;
}
