#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "core/result.h"

// Strict JSON for request bodies: UTF-8 only, no comments, no trailing commas,
// duplicate keys rejected, null accepted, nesting at most 64 deep. Error texts
// say what and where ("... at line L column C") and never echo the input.
Result<nlohmann::json> parse_json_strict(std::string_view text);
