#pragma once

#include "main/app_window.h"
#include "state/shared_state.h"

// The window callbacks of the device services (capture controls, card choice,
// power actions); fills the ALSA models once.
void register_device_handlers(AppWindow& window, const SharedStatePtr& shared);
