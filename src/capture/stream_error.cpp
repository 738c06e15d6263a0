/*
 * Maps each capture stream error kind to whether it means a lost stream and to the text shown for
 * it. stream_error_text prefers the error's own message and falls back to default_error_text.
 */
#include "capture/stream_error.h"

// Only these three kinds return true; every other kind, xrun, device_busy and device_changed
// included, returns false.
bool is_device_loss(StreamErrorKind kind) {
    return kind == StreamErrorKind::device_not_available ||
           kind == StreamErrorKind::host_unavailable || kind == StreamErrorKind::stream_invalidated;
}

std::string default_error_text(StreamErrorKind kind) {
    // The switch has no default label, so `other` falls through to the generic text below, and a
    // compiler's switch warning can flag a kind added without a case.
    switch (kind) {
        case StreamErrorKind::device_busy:
            return "The requested device is temporarily busy. Another application or stream may "
                   "be using it.";
        case StreamErrorKind::device_changed:
            return "The audio route changed. The stream was automatically rerouted to a different "
                   "device.";
        case StreamErrorKind::device_not_available:
            return "The requested audio device is not available. It may have been disconnected.";
        case StreamErrorKind::host_unavailable:
            return "The requested audio host is not available. The subsystem or daemon may not "
                   "be installed or running.";
        case StreamErrorKind::invalid_input:
            return "Invalid input or argument.";
        case StreamErrorKind::permission_denied:
            return "Permission denied. Grant the required access and retry.";
        case StreamErrorKind::realtime_denied:
            return "Real-time scheduling was refused for the audio thread. Audio may be subject "
                   "to increased latency or glitches under load.";
        case StreamErrorKind::resource_limit:
            return "An OS resource limit was reached. Freeing resources and retrying may succeed.";
        case StreamErrorKind::stream_invalidated:
            return "The stream configuration is no longer valid and must be rebuilt.";
        case StreamErrorKind::unsupported_config:
            return "The requested stream configuration is not supported by the device.";
        case StreamErrorKind::unsupported_operation:
            return "The requested operation is not supported.";
        case StreamErrorKind::xrun:
            return "A buffer underrun or overrun occurred.";
        case StreamErrorKind::backend_specific:
            return "The audio backend returned an unclassified error.";
        case StreamErrorKind::other:
            break;
    }
    // Reached for `other` and for any value outside the listed kinds.
    return "An error occurred.";
}

std::string stream_error_text(const StreamError& error) {
    // An xrun with empty text shows "A buffer underrun or overrun occurred."; any non-empty text,
    // even only spaces, is shown as it is.
    return error.text.empty() ? default_error_text(error.kind) : error.text;
}
