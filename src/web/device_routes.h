#pragma once

#include <optional>

#include "config/shared_state.h"
#include "web/web_types.h"

// The routes that reach the sound card, the input states and the power actions:
//   GET /api/alsa, POST /api/inputs, /api/alsa/set, /api/alsa/card,
//   POST /api/restart, /api/reboot, /api/poweroff.
// `handle_request` calls this only for exactly those method/target pairs (the
// target matched byte for byte), after the Origin check, one request at a time.
// For the three body routes (/api/inputs, /api/alsa/set, /api/alsa/card)
// `request.body` holds the whole body, already checked to be valid UTF-8 and at
// most 64 KiB; for the others it is empty. Build answers with the helpers of
// web/json_responses.h. Returning nothing answers 404 "not found".
std::optional<WebResponse> route_device_request(SharedState& shared, const WebRequest& request);
