#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/result.h"
#include "state/shared_state.h"
#include "web/web_types.h"

// The fixed success body.
inline constexpr std::string_view kOkJson = R"({"ok":true})";

// Compact JSON text; invalid UTF-8 in strings is replaced instead of throwing,
// so one bad device name or log line cannot break an answer.
std::string dump_compact(const nlohmann::json& value);

// {"error":"<text>","ok":false}
std::string error_json(std::string_view text);

// 200, application/json, the given text as body.
WebResponse json_response(std::string body);

// 400, application/json; callers pass an error_json body.
WebResponse json_bad_request(std::string body);

// Any status with an error_json body; logs nothing.
WebResponse json_error(uint16_t status, std::string_view text);

// 500 answers for a failed action: log "[web] <context>: <message>" and answer
// {"error":"<context>: <message>","ok":false}. One per kind of failure source
// (JSON writer, plain text from the mixer, system error of a command or file).
WebResponse json_server_error_parse(std::string_view context, const Error& error);
WebResponse json_server_error_text(std::string_view context, std::string_view message);
WebResponse json_server_error_io(std::string_view context, const Error& error);

// 404 "not found", text/plain.
WebResponse not_found_response();

// The locks the routes take; a lock left broken by a failed holder is used all
// the same, so the web interface keeps working after a failure elsewhere.
Guarded<Config>::Lock lock_config(SharedState& shared);
Guarded<Levels>::Lock lock_levels(SharedState& shared);
