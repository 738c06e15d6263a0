/*
 * Compares URL origins with Host headers and with the names of this board. parse_url_origin
 * reduces a URL to a lower-case scheme, host and port, filling in 80 or 443. origin_matches_host
 * compares such a triple with a Host. host_names_this_board accepts IP literals, localhost and the
 * board's host name alone, with .local, or with a resolver domain. The names come from a callback,
 * so they are read only when a name needs them.
 */
#include "web/url_origin.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <sstream>

#include "core/ascii_text.h"

namespace {

std::string default_port(const std::string& scheme) {
    if (scheme == "http") return "80";
    if (scheme == "https") return "443";
    // Other schemes get no port, so two such URLs without ports compare equal on that field.
    return "";
}

// Splits "host[:port]" (or "[v6]:port"); the port stays empty when absent.
void split_host_port(std::string_view authority, std::string& host, std::string& port) {
    size_t colon = std::string_view::npos;
    if (!authority.empty() && authority.front() == '[') {
        size_t close = authority.find(']');
        // A bracketed literal without ":" after "]" keeps its brackets in host and leaves port
        // empty; "[::1]" gives host "[::1]".
        if (close != std::string_view::npos && close + 1 < authority.size() &&
            authority[close + 1] == ':') {
            colon = close + 1;
        }
    } else {
        // Without brackets the last colon splits, so "board:8080" gives host "board" and port
        // "8080".
        colon = authority.rfind(':');
    }
    if (colon == std::string_view::npos) {
        host = ascii_lower(authority);
        port.clear();
    } else {
        host = ascii_lower(authority.substr(0, colon));
        port = std::string(authority.substr(colon + 1));
    }
}

bool is_ip_literal(const std::string& name) {
    in_addr v4{};
    in6_addr v6{};
    if (inet_pton(AF_INET, name.c_str(), &v4) == 1) return true;
    // A zone ("%eth0", sent as "%25eth0") does not make the address a name.
    std::string address = name.substr(0, name.find('%'));
    return inet_pton(AF_INET6, address.c_str(), &v6) == 1;
}

std::string_view first_label(std::string_view name) { return name.substr(0, name.find('.')); }

// Lower case, without the final dot of a fully qualified spelling.
std::string without_final_dot(std::string_view name) {
    if (!name.empty() && name.back() == '.') name.remove_suffix(1);
    return ascii_lower(name);
}

}  // namespace

std::optional<UrlOrigin> parse_url_origin(std::string_view url) {
    size_t scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos || scheme_end == 0) return std::nullopt;
    UrlOrigin origin;
    origin.scheme = ascii_lower(url.substr(0, scheme_end));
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
    // Two unparsable strings still match when they are equal byte for byte, such as "null" twice.
    if (origin_a && origin_b) return *origin_a == *origin_b;
    if (!origin_a && !origin_b) return a == b;
    return false;
}

bool origin_matches_host(std::string_view origin, std::string_view host) {
    auto parsed = parse_url_origin(origin);
    if (!parsed || host.empty()) return false;
    // An Origin is exactly scheme://host[:port]; anything after it is not one.
    std::string_view after_scheme = origin.substr(origin.find("://") + 3);
    // Refusing '@' here stops credentials from being silently dropped, as parse_url_origin would
    // otherwise do.
    if (after_scheme.find_first_of("/?#@") != std::string_view::npos) return false;
    std::string host_name;
    std::string host_port;
    split_host_port(host, host_name, host_port);
    if (host_port.empty()) host_port = default_port(parsed->scheme);
    return host_name == parsed->host && host_port == parsed->port;
}

BoardNames board_names() {
    BoardNames names;
    char host_name[HOST_NAME_MAX + 1] = {};
    // One byte is held back, so the zeroed buffer stays terminated even when the name is
    // truncated.
    if (gethostname(host_name, sizeof host_name - 1) == 0) names.host_name = host_name;
    std::ifstream file("/etc/resolv.conf");
    std::stringstream text;
    text << file.rdbuf();
    names.domains = resolver_domains(text.str());
    return names;
}

std::vector<std::string> resolver_domains(std::string_view resolv_conf) {
    std::vector<std::string> domains;
    size_t start = 0;
    while (start < resolv_conf.size()) {
        size_t end = resolv_conf.find('\n', start);
        if (end == std::string_view::npos) end = resolv_conf.size();
        std::string_view line = resolv_conf.substr(start, end - start);
        start = end + 1;
        std::vector<std::string_view> words;
        size_t pos = 0;
        while (pos < line.size()) {
            size_t word_end = line.find_first_of(" \t\r", pos);
            if (word_end == std::string_view::npos) word_end = line.size();
            if (word_end > pos) words.push_back(line.substr(pos, word_end - pos));
            pos = word_end + 1;
        }
        // Only "domain" and "search" lines count, and every later word is taken; "search lan
        // home." yields "lan" and "home".
        if (words.empty() || (words.front() != "domain" && words.front() != "search")) continue;
        for (size_t i = 1; i < words.size(); ++i) domains.push_back(without_final_dot(words[i]));
    }
    return domains;
}

bool host_names_this_board(std::string_view host, const std::function<BoardNames()>& names) {
    std::string name;
    std::string port;
    split_host_port(host, name, port);
    // A bracketed host is accepted only as an IPv6 literal; a name in brackets is refused.
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
        return is_ip_literal(name.substr(1, name.size() - 2));
    }
    if (name.empty()) return false;
    if (is_ip_literal(name)) return true;
    name = without_final_dot(name);
    if (name == "localhost") return true;
    const BoardNames board = names();
    const std::string full = without_final_dot(board.host_name);
    // bare is the first label; for host name "pi.lan" it is "pi", so "pi", "pi.local", "pi.lan"
    // and "pi." plus each domain match.
    const std::string bare(first_label(full));
    // An empty host name, for example after gethostname fails, matches no name.
    if (bare.empty()) return false;
    if (name == bare || name == bare + ".local" || name == full) return true;
    for (const std::string& domain : board.domains) {
        if (!domain.empty() && name == bare + "." + domain) return true;
    }
    return false;
}
