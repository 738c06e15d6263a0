#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

// A parsed HTTP answer as it came over the wire.
struct ProbeAnswer {
    int status = 0;  // 0: no answer (connection closed or timed out first)
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // Every value of the named header (case-insensitive name).
    std::vector<std::string> values(const std::string& name) const;
    std::string header(const std::string& name) const;
};

// Sends raw request bytes to 127.0.0.1:port and reads one answer. The request
// text is sent exactly as given, so targets, methods and framing can be anything.
ProbeAnswer send_raw(int port, const std::string& request_bytes, int timeout_seconds = 5);

// A well-formed request with "Connection: close".
std::string request_text(const std::string& method, const std::string& target,
                         const std::string& body = "",
                         const std::vector<std::pair<std::string, std::string>>& extra = {});
