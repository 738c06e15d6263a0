#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "capture/capture_layer.h"
#include "capture/stream_health.h"
#include "state/shared_state.h"

// One analysis path fed by a capture stream.
struct CaptureRoute {
    Sender<SampleBlock> sender;
    uint64_t channel = 0;  // as configured; limited to the device's channels when used
    bool feeds_loudness = false;
};

// Keeps a burst of stream errors (repeated overruns, say) down to one log line
// every two seconds, across all streams.
struct StreamErrorGate {
    std::atomic<uint64_t> last_logged{0};  // Unix seconds of the last logged error
    std::atomic<uint32_t> suppressed{0};
};

StreamErrorGate& process_stream_error_gate();

// Whole seconds since the Unix epoch; 0 before it.
uint64_t unix_seconds_now();

// The data callback for a sample format, or none when the format has none.
std::optional<DataCallback> make_data_callback(SampleFormat format,
                                               std::vector<CaptureRoute> routes, uint16_t channels);

// Loss: reports it and logs it, unless the build is quiet and its stream never
// delivered. Anything else goes through the gate.
void handle_stream_error(const StreamError& error, StreamHealth& health, StreamErrorGate& gate,
                         uint64_t now_seconds);

ErrorCallback make_error_callback(StreamHealthPtr health);

// Picks the data callback for the format and builds the stream; a format
// without a callback gives "Sample-Format {} nicht unterstützt". Every buffer
// the stream delivers also counts as audio for `health`.
Result<std::unique_ptr<CaptureStream>> build_capture_stream(CaptureDevice& device,
                                                            const StreamConfig& config,
                                                            SampleFormat format,
                                                            std::vector<CaptureRoute> routes,
                                                            StreamHealthPtr health);
