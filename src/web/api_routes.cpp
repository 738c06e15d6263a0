/*
 * Handlers for the web API. Each copies what it needs out of the shared state under its lock,
 * releases the lock, then builds its JSON. The status answer is put together by hand, with its
 * levels part cached per thread. The config answer blanks the token, and a posted config is
 * parsed, sanitized and handed to apply_web_config.
 */
#include "web/api_routes.h"

#include <cstring>
#include <optional>
#include <type_traits>

#include "config/api_values.h"
#include "config/config_file.h"
#include "core/log_ring.h"
#include "web/apply_config.h"
#include "web/json_responses.h"
#include "web/settings_page.h"

namespace {

// The levels' part of the status answer. The loudness thread publishes ten
// times a second; the status requests in between, from many clients or tabs,
// share one text until the levels change. Compared bit for bit, as the text
// depends on nothing else (-0.0 and 0.0 are written differently).
const std::string& levels_text(const Levels& levels) {
    // The byte comparison below is sound only because Levels is ten plain floats with no padding,
    // which this assert enforces.
    static_assert(std::is_trivially_copyable_v<Levels> && sizeof(Levels) == 10 * sizeof(float));
    struct Written {
        Levels levels;
        std::string text;
    };
    // Each server thread keeps its own cache, so no lock is needed. The returned reference stays
    // valid only until the same thread calls again.
    thread_local std::optional<Written> last;
    // Rebuilds on the first call or when any bit differs; identical NaN bits reuse the cached
    // text.
    if (!last || std::memcmp(&last->levels, &levels, sizeof levels) != 0) {
        std::string text;
        append_levels_json_text(text, levels);
        last = Written{levels, std::move(text)};
    }
    return last->text;
}

}  // namespace

WebResponse handle_get_page() {
    WebResponse response;
    response.content_type = "text/html; charset=utf-8";
    response.body = std::string(settings_page_html());
    return response;
}

WebResponse handle_get_config(SharedState& shared) {
    // The copy is taken under the lock, and the lock is released before serialization.
    Config copy = [&] {
        auto config = lock_config(shared);
        return *config;
    }();
    nlohmann::json value = config_to_value(copy);
    // A value that is not an object is sent as it is, without the token fields.
    if (value.is_object()) {
        // The stored token never leaves the program.
        value["ha_token"] = "";
        // Tells the browser whether a token is stored without sending the token itself.
        value["ha_token_set"] = !copy.ha_token.empty();
    }
    return json_response(dump_compact(value));
}

WebResponse handle_get_status(SharedState& shared) {
    Levels levels = [&] {
        auto held = lock_levels(shared);
        return *held;
    }();
    // Returns C string literals, which are appended below.
    auto flag = [](bool value) { return value ? "true" : "false"; };
    std::string body;
    body.reserve(512);  // the longest numbers fit
    body += "{\"inputs\":";
    // Each relaxed load is read on its own, so one answer may combine values from different
    // moments.
    body += std::to_string(shared.input_mask.load(std::memory_order_relaxed));
    body += ",\"loudness\":";
    body += levels_text(levels);
    body += ",\"restart_needed\":";
    body += flag(shared.restart_needed.load(std::memory_order_relaxed));
    body += ",\"synthetic\":";
    body += flag(shared.synthetic.load(std::memory_order_relaxed));
    body += '}';
    return json_response(std::move(body));
}

WebResponse handle_get_devices(SharedState& shared) {
    nlohmann::json names = nlohmann::json::array();
    {
        // The device list lock is held only while the names are copied.
        auto devices = shared.device_names.lock();
        for (const std::string& name : *devices) names.push_back(name);
    }
    return json_response(dump_compact(names));
}

WebResponse handle_get_log() {
    nlohmann::json entries = nlohmann::json::array();
    log_to_json(log_snapshot(), entries);
    return json_response(dump_compact(entries));
}

WebResponse handle_post_config(SharedState& shared, std::string_view body) {
    // A body that does not parse is logged and answered with 400 and the parser's text; nothing is
    // changed.
    Result<Config> parsed = config_deserialize(body);
    if (!parsed) {
        log_push("[web] Config-Update abgelehnt (ungültiges JSON): " + parsed.error().text);
        return json_bad_request(error_json(parsed.error().text));
    }
    Config config = std::move(parsed.value());
    // apply_web_config expects a sanitized record, so sanitizing has to happen first.
    sanitize_config(config);
    return config_applied_answer(apply_web_config(shared, std::move(config)));
}
