#include "web/url_origin.h"

#include <algorithm>
#include <cctype>

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string default_port(const std::string& scheme) {
    if (scheme == "http") return "80";
    if (scheme == "https") return "443";
    return "";
}

// Splits "host[:port]" (or "[v6]:port"); the port stays empty when absent.
void split_host_port(std::string_view authority, std::string& host, std::string& port) {
    size_t colon = std::string_view::npos;
    if (!authority.empty() && authority.front() == '[') {
        size_t close = authority.find(']');
        if (close != std::string_view::npos && close + 1 < authority.size() &&
            authority[close + 1] == ':') {
            colon = close + 1;
        }
    } else {
        colon = authority.rfind(':');
    }
    if (colon == std::string_view::npos) {
        host = lower(authority);
        port.clear();
    } else {
        host = lower(authority.substr(0, colon));
        port = std::string(authority.substr(colon + 1));
    }
}

}  // namespace

std::optional<UrlOrigin> parse_url_origin(std::string_view url) {
    size_t scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos || scheme_end == 0) return std::nullopt;
    UrlOrigin origin;
    origin.scheme = lower(url.substr(0, scheme_end));
    std::string_view rest = url.substr(scheme_end + 3);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    // Credentials in front of the host do not change where requests go.
    size_t at = authority.rfind('@');
    if (at != std::string_view::npos) authority = authority.substr(at + 1);
    split_host_port(authority, origin.host, origin.port);
    if (origin.host.empty()) return std::nullopt;
    if (origin.port.empty()) origin.port = default_port(origin.scheme);
    return origin;
}

bool same_url_origin(std::string_view a, std::string_view b) {
    auto origin_a = parse_url_origin(a);
    auto origin_b = parse_url_origin(b);
    if (origin_a && origin_b) return *origin_a == *origin_b;
    if (!origin_a && !origin_b) return a == b;
    return false;
}

bool origin_matches_host(std::string_view origin, std::string_view host) {
    auto parsed = parse_url_origin(origin);
    if (!parsed || host.empty()) return false;
    // An Origin is exactly scheme://host[:port]; anything after it is not one.
    std::string_view after_scheme = origin.substr(origin.find("://") + 3);
    if (after_scheme.find_first_of("/?#@") != std::string_view::npos) return false;
    std::string host_name;
    std::string host_port;
    split_host_port(host, host_name, host_port);
    if (host_port.empty()) host_port = default_port(parsed->scheme);
    return host_name == parsed->host && host_port == parsed->port;
}
