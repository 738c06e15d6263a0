#include "web/device_routes.h"

// Placeholder until the device services land: every device route answers 404.
std::optional<WebResponse> route_device_request(SharedState&, const WebRequest&) {
    return std::nullopt;
}
