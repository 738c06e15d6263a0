#pragma once

#include <string_view>

#include "state/shared_state.h"
#include "web/web_types.h"

// The settings page and the configuration, status, device and log routes.
WebResponse handle_get_page();
WebResponse handle_get_config(SharedState& shared);
WebResponse handle_get_status(SharedState& shared);
WebResponse handle_get_devices(SharedState& shared);
WebResponse handle_get_log();

// `body` is the whole request body, already known to be valid UTF-8.
WebResponse handle_post_config(SharedState& shared, std::string_view body);
