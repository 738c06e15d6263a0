#include "web/request_router.h"

#include <array>

#include "web/api_routes.h"
#include "web/device_routes.h"
#include "web/json_responses.h"
#include "web/log_safe_text.h"
#include "web/url_origin.h"

namespace {

constexpr std::array<std::string_view, 4> kBodyRoutes = {"/api/config", "/api/inputs",
                                                         "/api/alsa/set", "/api/alsa/card"};

constexpr std::array<std::string_view, 3> kActionRoutes = {"/api/restart", "/api/reboot",
                                                           "/api/poweroff"};

template <size_t N>
bool is_one_of(std::string_view target, const std::array<std::string_view, N>& targets) {
    for (std::string_view candidate : targets) {
        if (target == candidate) return true;
    }
    return false;
}

WebResponse route_get(SharedState& shared, std::string_view target) {
    if (target == "/" || target == "/index.html") return handle_get_page();
    if (target == "/api/config") return handle_get_config(shared);
    if (target == "/api/status") return handle_get_status(shared);
    if (target == "/api/devices") return handle_get_devices(shared);
    if (target == "/api/log") return handle_get_log();
    return not_found_response();
}

}  // namespace

bool route_reads_body(std::string_view method, std::string_view target) {
    return method == "POST" && is_one_of(target, kBodyRoutes);
}

WebResponse handle_request(SharedState& shared, const WebRequest& request) {
    if (request.method == "GET") {
        if (request.target == "/api/alsa") {
            if (auto answer = route_device_request(shared, request)) return std::move(*answer);
            return not_found_response();
        }
        return route_get(shared, request.target);
    }
    const bool body_route = route_reads_body(request.method, request.target);
    if (request.method != "POST" || !(body_route || is_one_of(request.target, kActionRoutes))) {
        return not_found_response();
    }
    // Any page the user opens could post to this server; only the settings
    // page itself (same origin) and clients that send no Origin may change things.
    if (request.origin && !origin_matches_host(*request.origin, request.host)) {
        return json_error(403, "Origin nicht erlaubt");
    }
    if (body_route && !is_valid_utf8(request.body)) {
        return json_bad_request(error_json("Anfrage lesen: Inhalt ist kein gültiges UTF-8"));
    }
    if (request.target == "/api/config") return handle_post_config(shared, request.body);
    if (auto answer = route_device_request(shared, request)) return std::move(*answer);
    return not_found_response();
}
