#include "web/request_router.h"

#include "core/utf8.h"
#include "web/api_routes.h"
#include "web/device_routes.h"
#include "web/json_responses.h"
#include "web/url_origin.h"

namespace {

using Shared = SharedState;
using Request = WebRequest;

constexpr Route kRoutes[] = {
    {"GET", "/", false, [](Shared&, const Request&) { return handle_get_page(); }},
    {"GET", "/index.html", false, [](Shared&, const Request&) { return handle_get_page(); }},
    {"GET", "/api/config", false, [](Shared& s, const Request&) { return handle_get_config(s); }},
    {"GET", "/api/status", false, [](Shared& s, const Request&) { return handle_get_status(s); }},
    {"GET", "/api/devices", false, [](Shared& s, const Request&) { return handle_get_devices(s); }},
    {"GET", "/api/log", false, [](Shared&, const Request&) { return handle_get_log(); }},
    {"GET", "/api/alsa", false, [](Shared& s, const Request&) { return handle_get_alsa(s); }},
    {"POST", "/api/config", true,
     [](Shared& s, const Request& r) { return handle_post_config(s, r.body); }},
    {"POST", "/api/inputs", true,
     [](Shared& s, const Request& r) { return handle_post_inputs(s, r.body); }},
    {"POST", "/api/alsa/set", true,
     [](Shared& s, const Request& r) { return handle_post_alsa_set(s, r.body); }},
    {"POST", "/api/alsa/card", true,
     [](Shared& s, const Request& r) { return handle_post_alsa_card(s, r.body); }},
    {"POST", "/api/restart", false, [](Shared&, const Request&) { return handle_post_restart(); }},
    {"POST", "/api/reboot", false, [](Shared&, const Request&) { return handle_post_reboot(); }},
    {"POST", "/api/poweroff", false,
     [](Shared&, const Request&) { return handle_post_poweroff(); }},
};

}  // namespace

std::span<const Route> route_table() { return kRoutes; }

const Route* find_route(std::string_view method, std::string_view target) {
    for (const Route& route : kRoutes) {
        if (route.method == method && route.path == target) return &route;
    }
    return nullptr;
}

std::optional<WebResponse> refusal_before_body(const Route* route, const WebRequest& request) {
    if (route == nullptr) return not_found_response();
    // A page from anywhere can have the browser send requests here under a
    // name of its own that resolves to the board (DNS rebinding); Origin and
    // Host then agree, and the answers can be read by that page. So only a
    // Host that names this board may read or change anything.
    if (!host_names_this_board(request.host, board_names)) {
        return json_error(403, "Host nicht erlaubt");
    }
    // Any page the user opens could post to this server; only the settings
    // page itself (same origin) and clients that send no Origin may change things.
    if (route->method == "POST" && request.origin &&
        !origin_matches_host(*request.origin, request.host)) {
        return json_error(403, "Origin nicht erlaubt");
    }
    return std::nullopt;
}

WebResponse run_route(SharedState& shared, const Route& route, const WebRequest& request) {
    if (route.reads_body && !is_valid_utf8(request.body)) {
        return json_bad_request(error_json("Anfrage lesen: Inhalt ist kein gültiges UTF-8"));
    }
    return route.handler(shared, request);
}

WebResponse handle_request(SharedState& shared, const WebRequest& request) {
    const Route* route = find_route(request.method, request.target);
    if (auto refusal = refusal_before_body(route, request)) return *std::move(refusal);
    return run_route(shared, *route, request);
}
