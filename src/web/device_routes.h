#pragma once

#include <string>

#include "state/shared_state.h"
#include "web/web_types.h"

// The routes that reach the sound card, the input states and the power actions.
// The router calls them from the route table, after its Host and Origin checks,
// one request at a time. `body` is the whole request body, already checked to be
// valid UTF-8 and at most 64 KiB. Answers are built with the helpers of
// web/json_responses.h.
WebResponse handle_get_alsa(SharedState& shared);
WebResponse handle_post_inputs(SharedState& shared, const std::string& body);
WebResponse handle_post_alsa_set(SharedState& shared, const std::string& body);
WebResponse handle_post_alsa_card(SharedState& shared, const std::string& body);
WebResponse handle_post_restart();
WebResponse handle_post_reboot();
WebResponse handle_post_poweroff();
