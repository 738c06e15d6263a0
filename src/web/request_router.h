#pragma once

#include <string_view>

#include "config/shared_state.h"
#include "web/web_types.h"

// The largest request body any route accepts.
inline constexpr size_t kMaxRequestBody = 64 * 1024;

// True for the POST targets whose body is read; the transport reads the body
// for these only. Matching is byte for byte on the raw target.
bool route_reads_body(std::string_view method, std::string_view target);

// Answers one request: the settings page, the JSON API and (through
// route_device_request) the device and action routes; 404 "not found" for every
// other method or target. Never throws; always returns an answer.
WebResponse handle_request(SharedState& shared, const WebRequest& request);
