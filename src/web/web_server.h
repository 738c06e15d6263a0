#pragma once

#include <cstdint>

#include "config/shared_state.h"

// Thread body: serves the settings page and the JSON API on 0.0.0.0:port, one
// request at a time. Returns when the port cannot be opened or the server stops.
void web_server_thread(SharedStatePtr shared, uint16_t port);
