#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/result.h"
#include "state/shared_state.h"
#include "web/web_types.h"

// The one way a change of the stored configuration is made and written: applies
// `change` to the stored record under the config lock, then writes the file
// outside that lock (saves keep their order, see save_stored_config) and logs
// "[web] Konfiguration gespeichert." or "[web] Config speichern fehlgeschlagen
// ({path}): {error}". The change is live whatever the write gives; the outcome
// of the write is returned. Must not be called with the config lock held.
Status store_config(SharedState& shared, const std::function<void(Config&)>& change);

// What became of a configuration handed to apply_web_config.
struct ConfigApplied {
    // Why the record was refused; then nothing was stored or written.
    std::optional<std::string> refused;
    // The file write of a record that was stored.
    Status written = ok_status();

    bool ok() const { return !refused && written.ok(); }
};

// The one way a new configuration becomes live (on-screen save and POST
// /api/config). The caller has sanitized it. The stored token goes only to the
// server it was given for: an empty token keeps the stored one while `ha_url`
// keeps its scheme, host and port (or is emptied); an address moved elsewhere
// without a new token is refused, since the token would be lost, and logged
// as "[web] Config-Update abgelehnt: {reason}". Otherwise sets
// `restart_needed` for settings that need a restart, stores and writes with
// store_config, then raises the generation. The record is live whatever the
// write gives.
ConfigApplied apply_web_config(SharedState& shared, Config config);

// The same for a configuration made from the stored one (the on-screen save puts
// its edits onto the record stored at that moment): `build` runs under the
// config lock, so a change that lands from the browser in between is never
// overwritten. `build` returns the sanitized new record; `previous`, when given,
// receives the record it was built from.
ConfigApplied apply_web_config(SharedState& shared,
                               const std::function<Config(const Config& stored)>& build,
                               Config* previous = nullptr);

// The answer to a request that stored a configuration: {"ok":true}, or 500
// "Config speichern fehlgeschlagen: {error}" when the file could not be written
// (the change is live, but would be gone after the next start).
WebResponse config_saved_answer(const Status& written);

// The same, and 400 with the reason for a refused configuration.
WebResponse config_applied_answer(const ConfigApplied& applied);
