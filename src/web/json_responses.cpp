/*
 * Builds the JSON answers of the web routes. Values are written as compact text, and error bodies
 * as objects whose keys come out sorted. Each helper wraps a body into a WebResponse with a status
 * and a content type. Server errors are logged through log_push and then answered with 500. The
 * two lock helpers only forward to the guarded members of the shared state.
 */
#include "web/json_responses.h"

#include "core/log_ring.h"
#include "core/text_format.h"

namespace {

std::string library_text(const nlohmann::json& value) {
    // Indent -1 writes no whitespace at all, and the replace handler puts U+FFFD in place of
    // invalid UTF-8 instead of throwing.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The library writes strings, integers and literals; numbers with a fraction
// are written here, in the one form that the settings file uses as well
// (shortest round trip, exponent without "+" or leading zeros).
void append_compact(std::string& out, const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::object: {
            out += '{';
            bool first = true;
            for (auto it = value.begin(); it != value.end(); ++it) {
                if (!first) out += ',';
                first = false;
                // Keys also go through the library, so their escaping and UTF-8 replacement match
                // those of string values.
                out += library_text(it.key());
                out += ':';
                // Each member is written by recursing rather than by dumping the whole object, so
                // floats at any depth reach the number_float branch.
                append_compact(out, it.value());
            }
            out += '}';
            break;
        }
        case nlohmann::json::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& element : value) {
                if (!first) out += ',';
                first = false;
                append_compact(out, element);
            }
            out += ']';
            break;
        }
        case nlohmann::json::value_t::number_float:
            append_double_json_text(out, value.get<double>());
            break;
        default:
            out += library_text(value);
    }
}

}  // namespace

std::string dump_compact(const nlohmann::json& value) {
    std::string out;
    append_compact(out, value);
    return out;
}

std::string error_json(std::string_view text) {
    // Built as a value so the keys come out sorted: "error" before "ok".
    nlohmann::json body = {{"error", std::string(text)}, {"ok", false}};
    return dump_compact(body);
}

namespace {

WebResponse with_body(uint16_t status, const char* content_type, std::string body) {
    WebResponse response;
    response.status = status;
    response.content_type = content_type;
    response.body = std::move(body);
    return response;
}

}  // namespace

WebResponse json_response(std::string body) {
    return with_body(200, "application/json", std::move(body));
}

WebResponse json_bad_request(std::string body) {
    return with_body(400, "application/json", std::move(body));
}

WebResponse json_error(uint16_t status, std::string_view text) {
    return with_body(status, "application/json", error_json(text));
}

WebResponse json_server_error_text(std::string_view context, std::string_view message) {
    std::string text = std::string(context) + ": " + std::string(message);
    // The same text goes to the log with a "[web] " prefix and into the error body, so the log
    // line and the answer carry the same words.
    log_push("[web] " + text);
    return json_error(500, text);
}

WebResponse json_server_error_parse(std::string_view context, const Error& error) {
    return json_server_error_text(context, error.text);
}

WebResponse json_server_error_io(std::string_view context, const Error& error) {
    return json_server_error_text(context, error.text);
}

WebResponse not_found_response() {
    // This is plain text, not JSON, unlike the other error answers here.
    return with_body(404, "text/plain; charset=UTF-8", "not found");
}

Guarded<Config>::Lock lock_config(SharedState& shared) { return shared.config.lock(); }

Guarded<Levels>::Lock lock_levels(SharedState& shared) { return shared.levels.lock(); }
