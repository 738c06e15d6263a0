#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The names this board answers to, besides address literals and "localhost".
struct BoardNames {
    std::string host_name;             // as the system has it, maybe fully qualified
    std::vector<std::string> domains;  // the resolver's own domain and search domains
};

// Read afresh on every call: renaming the board or moving it to another network
// must not need a restart of the program.
BoardNames board_names();

// The domains of the "domain" and "search" lines of a resolver configuration.
std::vector<std::string> resolver_domains(std::string_view resolv_conf);

// True when a Host header names this machine rather than some name that merely
// resolves to it: an IPv4 or IPv6 address literal, "localhost", the bare host
// name, the host name under ".local", the fully qualified host name, or the
// host name under one of the resolver's domains; case-insensitive, with any
// port and an optional final dot. `names` is asked only for a Host that is a
// name.
bool host_names_this_board(std::string_view host, const std::function<BoardNames()>& names);
