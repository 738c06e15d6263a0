#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "config/config.h"
#include "core/log_ring.h"
#include "state/levels.h"

// JSON values for the web API. Objects keep their keys sorted; 32-bit floats are
// widened exactly to doubles (0.1f is sent as 0.10000000149011612); non-finite
// floats become null.
nlohmann::json config_to_value(const Config& config);
// Appends the levels as the API's compact text, keys sorted, written directly:
// the settings page asks for them twice a second from every open tab, and a
// free JSON value took several times the server's own work per request.
void append_levels_json_text(std::string& out, const Levels& levels);
void log_to_json(const std::vector<LogEntry>& entries, nlohmann::json& array);

// One float as an API value.
nlohmann::json float_value(float value);
