#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "state/shared_state.h"
#include "web/web_types.h"

// The largest request body any route accepts.
inline constexpr size_t kMaxRequestBody = 64 * 1024;

// One route: the router dispatches on these entries and the transport asks them
// which requests carry a body to read, so a route added here is served everywhere.
struct Route {
    std::string_view method;  // "GET" or "POST"
    std::string_view path;    // compared byte for byte with the raw request target
    bool reads_body;          // the transport reads the body (at most kMaxRequestBody)
    WebResponse (*handler)(SharedState& shared, const WebRequest& request);
};

// Every route the server answers.
std::span<const Route> route_table();

// The route for exactly this method and raw target; nullptr when there is none.
const Route* find_route(std::string_view method, std::string_view target);

// The answer for a request that must not reach its route (`route`, as
// find_route gives it), decided from its head alone: 404 "not found" for a
// method or target outside the route table, 403 when its Host does not name
// this board, 403 for a POST whose Origin is another page's. Nothing when the
// route may run.
std::optional<WebResponse> refusal_before_body(const Route* route, const WebRequest& request);

// Runs the route of a request that passed refusal_before_body, with its body.
WebResponse run_route(SharedState& shared, const Route& route, const WebRequest& request);

// Answers one request from the route table, after the refusals above. Never
// throws; always returns an answer.
WebResponse handle_request(SharedState& shared, const WebRequest& request);
