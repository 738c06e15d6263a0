/*
 * Registers the settings dialog's handlers through register_settings_callbacks.
 */
#include "main/settings_callbacks.h"
#include "main/window_handlers.h"

void register_settings_handlers(AppWindow& window, const SharedStatePtr& shared) {
    register_settings_callbacks(window, shared);
}
