#include "main/window_handlers.h"

// The capture-control and power callbacks are not wired yet: the ALSA models
// stay empty and the power buttons do nothing.
void register_device_handlers(AppWindow&, const SharedStatePtr&) {}
