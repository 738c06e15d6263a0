#include "web/request_router.h"

#include <unistd.h>

#include <climits>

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

// Read for every POST: renaming the board must not need a restart of the program.
std::string machine_host_name() {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

}  // namespace

std::span<const Route> route_table() { return kRoutes; }

const Route* find_route(std::string_view method, std::string_view target) {
    for (const Route& route : kRoutes) {
        if (route.method == method && route.path == target) return &route;
    }
    return nullptr;
}

bool route_reads_body(std::string_view method, std::string_view target) {
    const Route* route = find_route(method, target);
    return route != nullptr && route->reads_body;
}

WebResponse handle_request(SharedState& shared, const WebRequest& request) {
    const Route* route = find_route(request.method, request.target);
    if (route == nullptr) return not_found_response();
    if (route->method == "POST") {
        // A page from anywhere can have the browser post here under a name of
        // its own that resolves to the board (DNS rebinding); Origin and Host
        // then agree, so only a Host that names this board may change things.
        if (!host_names_this_board(request.host, machine_host_name())) {
            return json_error(403, "Host nicht erlaubt");
        }
        // Any page the user opens could post to this server; only the settings
        // page itself (same origin) and clients that send no Origin may change things.
        if (request.origin && !origin_matches_host(*request.origin, request.host)) {
            return json_error(403, "Origin nicht erlaubt");
        }
        if (route->reads_body && !is_valid_utf8(request.body)) {
            return json_bad_request(error_json("Anfrage lesen: Inhalt ist kein gültiges UTF-8"));
        }
    }
    return route->handler(shared, request);
}
