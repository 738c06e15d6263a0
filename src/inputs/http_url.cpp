#include "inputs/http_url.h"

namespace {
constexpr std::string_view kScheme = "http://";
}

std::optional<uint16_t> parse_u16_decimal(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint32_t>(c - '0');
        if (value > 0xFFFF) return std::nullopt;
    }
    return static_cast<uint16_t>(value);
}

Result<HttpUrl> parse_http_url(std::string_view url) {
    if (!url.starts_with(kScheme)) return Error{"nur http:// wird unterstützt"};
    std::string_view rest = url.substr(kScheme.size());

    HttpUrl parts;
    std::string_view authority = rest;
    if (auto slash = rest.find('/'); slash != std::string_view::npos) {
        authority = rest.substr(0, slash);
        parts.path = std::string(rest.substr(slash));
    } else {
        parts.path = "/";
    }

    if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        parts.host = std::string(authority.substr(0, colon));
        parts.port = parse_u16_decimal(authority.substr(colon + 1)).value_or(80);
    } else {
        parts.host = std::string(authority);
    }
    return parts;
}

std::string url_without_credentials(std::string_view url) {
    auto scheme_end = url.find("://");
    size_t authority_begin = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
    size_t authority_end = url.find_first_of("/?#", authority_begin);
    if (authority_end == std::string_view::npos) authority_end = url.size();
    std::string_view authority = url.substr(authority_begin, authority_end - authority_begin);
    auto at = authority.rfind('@');
    if (at == std::string_view::npos) return std::string(url);
    std::string cleaned(url.substr(0, authority_begin));
    cleaned += authority.substr(at + 1);
    cleaned += url.substr(authority_end);
    return cleaned;
}
