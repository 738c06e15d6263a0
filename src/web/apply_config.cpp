#include "web/apply_config.h"

#include "config/saved_settings.h"
#include "core/log_ring.h"
#include "state/config_saving.h"
#include "web/json_responses.h"
#include "web/url_origin.h"

Status store_config(SharedState& shared, const std::function<void(Config&)>& change) {
    {
        auto stored = shared.config.lock();  // a broken lock is used all the same
        change(*stored);
    }
    // Written outside the config lock: with a slow disk (two fsyncs on an SD
    // card take over half a second) the refresh tick would otherwise wait for
    // it and the display would stand still.
    Status written = save_stored_config(shared);
    if (written) {
        log_push("[web] Konfiguration gespeichert.");
    } else {
        log_push("[web] Config speichern fehlgeschlagen (" + shared.config_path +
                 "): " + written.error().text);
    }
    return written;
}

Status apply_web_config(SharedState& shared, Config config) {
    return apply_web_config(shared, [&config](const Config&) { return std::move(config); });
}

Status apply_web_config(SharedState& shared,
                        const std::function<Config(const Config& stored)>& build,
                        Config* previous) {
    Status written = store_config(shared, [&](Config& stored) {
        Config config = build(stored);
        if (previous != nullptr) *previous = stored;
        if (config.ha_token.empty() && !stored.ha_token.empty()) {
            // The stored token goes only to the server it was given for: an
            // address moved elsewhere without a new token drops it, so nobody
            // can redirect it to a host of their choosing.
            if (same_url_origin(config.ha_url, stored.ha_url)) {
                config.ha_token = stored.ha_token;
            } else {
                log_push("[web] ha_url geändert – gespeicherter Token verworfen.");
            }
        }
        if (needs_restart(stored, config))
            shared.restart_needed.store(true, std::memory_order_relaxed);
        stored = std::move(config);
    });
    shared.config_generation.fetch_add(1, std::memory_order_relaxed);
    return written;
}

WebResponse config_saved_answer(const Status& written) {
    if (!written)
        return json_error(500, "Config speichern fehlgeschlagen: " + written.error().text);
    return json_response(std::string(kOkJson));
}
