#include "main/window_handlers.h"

// The on-screen settings callbacks are not wired yet: without a handler the
// dialog's buttons do nothing.
void register_settings_handlers(AppWindow&, const SharedStatePtr&) {}
