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
        // Checked after every digit, so "65536" fails on its last digit and no run of digits can
        // overflow the 32-bit accumulator.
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
