#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "capture/sample_format.h"
#include "capture/stream_error.h"
#include "core/result.h"

// The audio-capture layer: devices, their default capture configuration and
// interleaved input streams. One implementation talks to ALSA; tests use a fake.

struct BufferRange {
    uint32_t min = 0;
    uint32_t max = 0;
};

// What a device offers for capture when nothing is asked of it.
struct DeviceConfig {
    uint16_t channels = 0;
    uint32_t sample_rate = 0;
    SampleFormat format = SampleFormat::F32;
    std::optional<BufferRange> buffer_range;  // frames; none when the device cannot say
    // The most channels it can be opened with (for a plug layer: those of the
    // card behind it), at most kMaxCaptureChannels; none when it cannot say.
    std::optional<uint16_t> max_channels;
};

struct StreamConfig {
    uint16_t channels = 0;
    uint32_t sample_rate = 0;
    std::optional<uint32_t> fixed_buffer;  // frames; none leaves the size to the device
};

// Called on the stream's capture worker with each captured buffer: whole frames,
// all channels of a frame one after the other, in the stream's sample format.
using DataCallback = std::function<void(std::span<const std::byte> interleaved)>;
// Called on the capture worker with each stream error.
using ErrorCallback = std::function<void(const StreamError& error)>;

// A built input stream. Dropping it stops capture, ends its worker and releases
// the callbacks with everything they hold.
class CaptureStream {
  public:
    virtual ~CaptureStream() = default;
    virtual Status play() = 0;
};

class CaptureDevice {
  public:
    virtual ~CaptureDevice() = default;
    // None when the layer cannot name the device.
    virtual std::optional<std::string> name() const = 0;
    virtual bool can_capture() const = 0;
    virtual Result<DeviceConfig> default_input_config() = 0;
    virtual Result<std::unique_ptr<CaptureStream>> build_input_stream(const StreamConfig& config,
                                                                      SampleFormat format,
                                                                      DataCallback on_data,
                                                                      ErrorCallback on_error) = 0;
};

using CaptureDevicePtr = std::shared_ptr<CaptureDevice>;

class CaptureHost {
  public:
    virtual ~CaptureHost() = default;
    virtual Result<std::vector<CaptureDevicePtr>> devices() = 0;
    // Never empty; the layer names it "Default Audio Device".
    virtual CaptureDevicePtr default_input_device() = 0;
};

inline constexpr const char* kDefaultDeviceName = "Default Audio Device";
