#pragma once

#include "main/app_window.h"
#include "state/shared_state.h"

// The window callbacks of the settings dialog (save, tile order and colours,
// the card choice) and of the device services (capture controls, power
// actions). Start-up calls them in this order; the device handlers also fill
// the ALSA models once.
void register_settings_handlers(AppWindow& window, const SharedStatePtr& shared);
void register_device_handlers(AppWindow& window, const SharedStatePtr& shared);
