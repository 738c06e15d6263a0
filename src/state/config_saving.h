#pragma once

#include "core/result.h"
#include "state/shared_state.h"

// Writes the stored configuration to `config_path`. Saves run one at a time
// under `save_lock`, each writing the record that is stored when its turn comes,
// so the file always ends with the newest record; `config` is held only for
// that copy, never while the disk works. A file that start-up could not use
// is never replaced: the save fails and says so. Must not be called with
// `config` held.
Status save_stored_config(SharedState& shared);
