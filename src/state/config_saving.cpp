#include "state/config_saving.h"

Status save_stored_config(SharedState& shared) {
    std::lock_guard in_order(shared.save_lock);
    if (shared.config_unreadable) {
        return Error{"kann " + shared.config_path +
                     " nicht speichern: die Datei war beim Start nicht lesbar (" +
                     *shared.config_unreadable + ") und bleibt unverändert"};
    }
    // A lock left broken elsewhere still holds the record the user sees live.
    const Config record = [&] {
        auto stored = shared.config.lock();
        return *stored;
    }();
    return save_config(record, shared.config_path, shared.file_sync);
}
