#include "web/apply_config.h"

#include "config/config_file.h"
#include "config/log_ring.h"
#include "config/saved_settings.h"
#include "web/url_origin.h"

Status apply_web_config(SharedState& shared, Config config) {
    Status outcome = ok_status();
    {
        auto stored = shared.config.lock();  // a broken lock is used all the same
        if (config.ha_token.empty() && !stored->ha_token.empty()) {
            // The stored token goes only to the server it was given for: an
            // address moved elsewhere without a new token drops it, so nobody
            // can redirect it to a host of their choosing.
            if (same_url_origin(config.ha_url, stored->ha_url)) {
                config.ha_token = stored->ha_token;
            } else {
                log_push("[web] ha_url geändert – gespeicherter Token verworfen.");
            }
        }
        if (needs_restart(*stored, config))
            shared.restart_needed.store(true, std::memory_order_relaxed);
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
