/*
 * Test double for the capture layer: devices are made on demand from the host's specs, and each
 * stream they build shares a record with the host's streams list. Through that record a test reads
 * the stream's settings, fires its callbacks and sees whether it was played or dropped.
 */
#include "fake_capture_host.h"

#include <algorithm>

namespace {

class FakeStream : public CaptureStream {
  public:
    explicit FakeStream(std::shared_ptr<FakeStreamRecord> record,
                        std::optional<std::string> play_error)
        : record_(std::move(record)), play_error_(std::move(play_error)) {}
    // Marks the shared record dropped and clears its callbacks; the record itself stays in the
    // host's list for later checks.
    ~FakeStream() override {
        record_->dropped = true;
        // Release what the callbacks hold, as a real stream does when dropped.
        record_->on_data = nullptr;
        record_->on_error = nullptr;
    }
    // When a play error is set, play fails and leaves playing false.
    Status play() override {
        if (play_error_) return Error{*play_error_};
        record_->playing = true;
        return ok_status();
    }

  private:
    std::shared_ptr<FakeStreamRecord> record_;
    std::optional<std::string> play_error_;
};

class FakeDevice : public CaptureDevice {
  public:
    // Keeps the host by reference, so the host must outlive each device it hands out.
    FakeDevice(FakeDeviceSpec spec, FakeCaptureHost& host) : spec_(std::move(spec)), host_(host) {}
    std::optional<std::string> name() const override { return spec_.name; }
    bool can_capture() const override { return spec_.can_capture; }
    Result<DeviceConfig> default_input_config() override { return spec_.config; }
    Result<std::unique_ptr<CaptureStream>> build_input_stream(const StreamConfig& config,
                                                              SampleFormat format,
                                                              DataCallback on_data,
                                                              ErrorCallback on_error) override {
        auto record = std::make_shared<FakeStreamRecord>();
        record->device = spec_.name.value_or("");
        record->config = config;
        record->format = format;
        record->on_data = std::move(on_data);
        record->on_error = std::move(on_error);
        host_.streams.push_back(record);
        return std::unique_ptr<CaptureStream>(
            std::make_unique<FakeStream>(record, spec_.play_error));
    }

  private:
    FakeDeviceSpec spec_;
    FakeCaptureHost& host_;
};

}  // namespace

Result<std::vector<CaptureDevicePtr>> FakeCaptureHost::devices() {
    // Each call makes new devices from copies of the specs, so later edits to listed do not change
    // devices already handed out.
    if (listing_fails) return Error{"listing failed"};
    std::vector<CaptureDevicePtr> result;
    for (const FakeDeviceSpec& spec : listed)
        result.push_back(std::make_shared<FakeDevice>(spec, *this));
    return result;
}

CaptureDevicePtr FakeCaptureHost::default_input_device() {
    // Without a default spec, this returns an unnamed capturing device with the default config.
    return std::make_shared<FakeDevice>(default_device.value_or(FakeDeviceSpec{}), *this);
}

void FakeCaptureHost::remove(const std::string& name) {
    // Drops every listed spec with that name; an unnamed spec never matches.
    std::erase_if(listed, [&](const FakeDeviceSpec& spec) { return spec.name == name; });
}

std::vector<std::shared_ptr<FakeStreamRecord>> FakeCaptureHost::live_streams() const {
    std::vector<std::shared_ptr<FakeStreamRecord>> live;
    for (const auto& s : streams) {
        if (!s->dropped) live.push_back(s);
    }
    return live;
}
