#pragma once

#include <string>

// What went wrong with a running capture stream.
enum class StreamErrorKind {
    device_busy,
    device_changed,
    device_not_available,
    host_unavailable,
    invalid_input,
    permission_denied,
    realtime_denied,
    resource_limit,
    stream_invalidated,
    unsupported_config,
    unsupported_operation,
    xrun,
    backend_specific,
    other,
};

struct StreamError {
    StreamErrorKind kind = StreamErrorKind::other;
    std::string text;  // empty: the kind's default text is shown
};

// Device not available, host unavailable and stream invalidated: the stream
// cannot go on and has to be rebuilt.
bool is_device_loss(StreamErrorKind kind);

std::string default_error_text(StreamErrorKind kind);

// The error's own text, or its kind's default text when it has none.
std::string stream_error_text(const StreamError& error);
