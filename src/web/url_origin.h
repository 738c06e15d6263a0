#pragma once

#include <optional>
#include <string>
#include <string_view>

// Scheme, host and port of an absolute http(s)-style URL: lower-case scheme and
// host, the port filled in from the scheme when absent (80 for http, 443 for https).
struct UrlOrigin {
    std::string scheme;
    std::string host;
    std::string port;
    bool operator==(const UrlOrigin&) const = default;
};

// Nothing when the text has no "scheme://" or no host.
std::optional<UrlOrigin> parse_url_origin(std::string_view url);

// True when both texts name the same scheme, host and port. Texts that do not
// parse as URLs only match when they are equal byte for byte.
bool same_url_origin(std::string_view a, std::string_view b);

// True when an Origin header value names the server the request was sent to
// (its Host header, port defaulted from the Origin's scheme).
bool origin_matches_host(std::string_view origin, std::string_view host);

// True when a Host header names this machine rather than some name that merely
// resolves to it: an IPv4 or IPv6 address literal, "localhost", or a name whose
// first label is the first label of `machine_name` (case-insensitive, any
// domain), each with any port.
bool host_names_this_board(std::string_view host, std::string_view machine_name);
