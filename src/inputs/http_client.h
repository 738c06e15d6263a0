#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.h"

struct HttpGetLimits {
    std::chrono::milliseconds connect_timeout{5000};
    std::chrono::milliseconds io_timeout{5000};  // per single read or write
    size_t max_answer_bytes = size_t{1} << 20;
};

// One HTTP/1.0 GET over plain http://, read until the server closes. Gives the
// trimmed body of a 2xx answer; any other status gives "HTTP {status}". An empty
// token sends no Authorization header. Host, path and token must be free of
// control and space bytes, so nothing can be smuggled into the request head.
// Blocking; error texts never contain the token.
Result<std::string> http_get(std::string_view url, std::string_view token = {},
                             const HttpGetLimits& limits = {});

// An error whose message is exactly the text.
Error io_error_other(std::string text);
