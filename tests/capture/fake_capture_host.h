#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/capture_layer.h"

// A capture layer whose devices the test sets up and changes at will. Streams
// have no worker: the test calls their callbacks itself.
struct FakeDeviceSpec {
    FakeDeviceSpec(std::optional<std::string> name_ = std::nullopt, bool can_capture_ = true,
                   Result<DeviceConfig> config_ = DeviceConfig{2, 48000, SampleFormat::I16,
                                                               BufferRange{64, 4096}, std::nullopt},
                   std::optional<std::string> play_error_ = std::nullopt)
        : name(std::move(name_)),
          can_capture(can_capture_),
          config(std::move(config_)),
          play_error(std::move(play_error_)) {}

    std::optional<std::string> name;
    bool can_capture;
    Result<DeviceConfig> config;
    std::optional<std::string> play_error;  // what play() fails with, if anything
};

struct FakeStreamRecord {
    std::string device;
    StreamConfig config;
    SampleFormat format;
    DataCallback on_data;
    ErrorCallback on_error;
    bool playing = false;
    bool dropped = false;
};

class FakeCaptureHost : public CaptureHost {
  public:
    std::vector<FakeDeviceSpec> listed;
    std::optional<FakeDeviceSpec> default_device = FakeDeviceSpec{std::string(kDefaultDeviceName)};
    bool listing_fails = false;
    // Every stream ever built, in build order; kept after they are dropped.
    std::vector<std::shared_ptr<FakeStreamRecord>> streams;

    Result<std::vector<CaptureDevicePtr>> devices() override;
    CaptureDevicePtr default_input_device() override;

    void add(FakeDeviceSpec spec) { listed.push_back(std::move(spec)); }
    void remove(const std::string& name);
    // The streams not yet dropped.
    std::vector<std::shared_ptr<FakeStreamRecord>> live_streams() const;
};
