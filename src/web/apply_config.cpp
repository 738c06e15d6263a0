#include "web/apply_config.h"

#include "config/saved_settings.h"
#include "core/log_ring.h"
#include "state/config_saving.h"
#include "web/json_responses.h"
#include "web/url_origin.h"

namespace {

constexpr const char* kTokenNeeded = "Home Assistant URL geändert – Token erneut eingeben";

// Writes the stored record and logs the outcome.
Status write_stored_config(SharedState& shared) {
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

// A record without a token takes the stored one while it goes to the same
// server, or to none. For an address moved elsewhere only the user can say
// whether the token belongs there (Home Assistant never shows it again), so
// that record is refused rather than the token dropped.
std::optional<std::string> take_stored_token(Config& config, const Config& stored) {
    if (!config.ha_token.empty() || stored.ha_token.empty()) return std::nullopt;
    if (!config.ha_url.empty() && !same_url_origin(config.ha_url, stored.ha_url)) {
        return std::string(kTokenNeeded);
    }
    config.ha_token = stored.ha_token;
    return std::nullopt;
}

}  // namespace

Status store_config(SharedState& shared, const std::function<void(Config&)>& change) {
    {
        auto stored = shared.config.lock();  // a broken lock is used all the same
        change(*stored);
    }
    return write_stored_config(shared);
}

ConfigApplied apply_web_config(SharedState& shared, Config config) {
    return apply_web_config(shared, [&config](const Config&) { return std::move(config); });
}

ConfigApplied apply_web_config(SharedState& shared,
                               const std::function<Config(const Config& stored)>& build,
                               Config* previous) {
    ConfigApplied applied;
    {
        auto stored = shared.config.lock();  // a broken lock is used all the same
        Config config = build(*stored);
        if (previous != nullptr) *previous = *stored;
        applied.refused = take_stored_token(config, *stored);
        if (!applied.refused) {
            if (needs_restart(*stored, config))
                shared.restart_needed.store(true, std::memory_order_relaxed);
            *stored = std::move(config);
        }
    }
    if (applied.refused) {
        log_push("[web] Config-Update abgelehnt: " + *applied.refused);
        return applied;
    }
    applied.written = write_stored_config(shared);
    shared.config_generation.fetch_add(1, std::memory_order_relaxed);
    return applied;
}

WebResponse config_saved_answer(const Status& written) {
    if (!written)
        return json_error(500, "Config speichern fehlgeschlagen: " + written.error().text);
    return json_response(std::string(kOkJson));
}

WebResponse config_applied_answer(const ConfigApplied& applied) {
    if (applied.refused) return json_bad_request(error_json(*applied.refused));
    return config_saved_answer(applied.written);
}
