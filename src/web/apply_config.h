#pragma once

#include "config/result.h"
#include "config/shared_state.h"

// The one way a new configuration becomes live (on-screen save and POST
// /api/config). The caller has sanitized it. An empty token keeps the stored
// token while `ha_url` keeps its scheme, host and port; an address moved
// elsewhere drops the stored token (and says so in the log). Sets
// `restart_needed` for settings that need a restart, stores, writes and logs
// under the config lock, then raises the generation. Returns the outcome of the
// file write; the record is live either way.
Status apply_web_config(SharedState& shared, Config config);
