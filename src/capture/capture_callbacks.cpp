/*
 * Builds the callbacks a capture stream runs on its worker. The data callback splits each
 * interleaved buffer into one float block per route and then counts the buffer as audio for the
 * build's health. The error callback reports device loss to that health and passes every other
 * error through one process-wide gate, which logs at most one line per two seconds.
 * build_capture_stream joins both callbacks and hands them to the device.
 */
#include "capture/capture_callbacks.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "capture/sample_conversion.h"
#include "core/log_ring.h"

namespace {

template <class Sample>
void deliver_blocks(std::span<const std::byte> interleaved, const std::vector<CaptureRoute>& routes,
                    uint16_t channels) {
    // With zero channels there is no frame to split, and with no routes there is no one to send
    // to. Returning here also avoids dividing by zero below.
    if (channels == 0 || routes.empty()) return;
    // The integer division drops a trailing partial sample.
    size_t n = interleaved.size() / sizeof(Sample);
    for (const CaptureRoute& route : routes) {
        // A route channel past the device's last channel reads the last one instead. For example,
        // channel 5 on a 2-channel stream reads channel 1.
        size_t start = static_cast<size_t>(std::min<uint64_t>(route.channel, channels - 1u));
        SampleBlock block;
        // n / channels + 1 covers the most samples the loop can take from any start channel.
        block.reserve(n / channels + 1);
        // Moves one whole frame per step from the route's channel, so the block gets that
        // channel's sample from each frame in order.
        for (size_t pos = start; pos < n; pos += channels) {
            Sample x;
            // The buffer carries no alignment promise for the sample type.
            std::memcpy(&x, interleaved.data() + pos * sizeof(Sample), sizeof(Sample));
            block.push_back(sample_to_float(x));
        }
        route.sender.send(std::move(block));  // a gone receiver just drops the block
    }
}

template <class Sample>
DataCallback typed_callback(std::vector<CaptureRoute> routes, uint16_t channels) {
    return [routes = std::move(routes), channels](std::span<const std::byte> interleaved) {
        deliver_blocks<Sample>(interleaved, routes, channels);
    };
}

}  // namespace

// A single gate serves every stream's error callback, so the rate limit counts errors from all
// streams together.
StreamErrorGate& process_stream_error_gate() {
    static StreamErrorGate gate;
    return gate;
}

uint64_t unix_seconds_now() {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
    return seconds < 0 ? 0 : static_cast<uint64_t>(seconds);
}

std::optional<DataCallback> make_data_callback(SampleFormat format,
                                               std::vector<CaptureRoute> routes,
                                               uint16_t channels) {
    switch (format) {
        case SampleFormat::I8:
            return typed_callback<int8_t>(std::move(routes), channels);
        case SampleFormat::U8:
            return typed_callback<uint8_t>(std::move(routes), channels);
        case SampleFormat::I16:
            return typed_callback<int16_t>(std::move(routes), channels);
        case SampleFormat::U16:
            return typed_callback<uint16_t>(std::move(routes), channels);
        case SampleFormat::I32:
            return typed_callback<int32_t>(std::move(routes), channels);
        case SampleFormat::U32:
            return typed_callback<uint32_t>(std::move(routes), channels);
        case SampleFormat::F32:
            return typed_callback<float>(std::move(routes), channels);
        case SampleFormat::F64:
            return typed_callback<double>(std::move(routes), channels);
        default:
            return std::nullopt;
    }
}

void handle_stream_error(const StreamError& error, StreamHealth& health, StreamErrorGate& gate,
                         uint64_t now_seconds) {
    if (is_device_loss(error.kind)) {
        // Logged before the supervisor is woken, so its own line comes after this one.
        if (!health.quiet() || health.delivering()) {
            log_push("[audio] Geräteverlust gemeldet: " + stream_error_text(error));
        }
        health.report_loss();
        return;
    }
    uint64_t last = gate.last_logged.load(std::memory_order_relaxed);
    // If the clock has gone back before the last logged second, this counts as no time passed.
    // since > 1 requires at least two whole seconds.
    uint64_t since = now_seconds > last ? now_seconds - last : 0;
    if (since > 1 &&
        gate.last_logged.compare_exchange_strong(last, now_seconds, std::memory_order_relaxed)) {
        // Takes the number of errors held back since the last logged line and resets it to zero
        // for the next window.
        uint32_t held_back = gate.suppressed.exchange(0, std::memory_order_relaxed);
        const std::string text = stream_error_text(error);
        if (held_back != 0) {
            log_push("[audio] Stream-Fehler: " + text + " (+" + std::to_string(held_back) +
                     " weitere in ~2 s unterdrückt)");
        } else {
            log_push("[audio] Stream-Fehler: " + text);
        }
        return;
    }
    // Errors inside the window are only counted; the next logged line reports the count.
    gate.suppressed.fetch_add(1, std::memory_order_relaxed);
}

ErrorCallback make_error_callback(StreamHealthPtr health) {
    return [health = std::move(health)](const StreamError& error) {
        handle_stream_error(error, *health, process_stream_error_gate(), unix_seconds_now());
    };
}

Result<std::unique_ptr<CaptureStream>> build_capture_stream(CaptureDevice& device,
                                                            const StreamConfig& config,
                                                            SampleFormat format,
                                                            std::vector<CaptureRoute> routes,
                                                            StreamHealthPtr health) {
    std::optional<DataCallback> on_data =
        make_data_callback(format, std::move(routes), config.channels);
    if (!on_data) {
        return Error{"Sample-Format " + std::string(sample_format_name(format)) +
                     " nicht unterstützt"};
    }
    // Runs the typed callback first, so the routes have their blocks before the buffer marks the
    // health as delivering.
    DataCallback counted = [deliver = std::move(*on_data),
                            health](std::span<const std::byte> interleaved) {
        deliver(interleaved);
        health->report_audio();
    };
    return device.build_input_stream(config, format, std::move(counted),
                                     make_error_callback(std::move(health)));
}
