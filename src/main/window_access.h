#pragma once

#include <QPointer>
#include <string>
#include <vector>

#include "main/app_window.h"
#include "state/shared_state.h"

// The window while it exists and only on the thread that owns it: callbacks
// hold it weakly and do nothing from anywhere else.
AppWindow* reachable(const QPointer<AppWindow>& window);

// Copies of shared values for the UI thread; a lock left broken ends the program.
Config stored_config(SharedState& shared);
std::vector<std::string> stored_device_names(SharedState& shared);
