#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Capture devices made of ALSA's own plugins, for tests on machines without
// sound hardware.
//
// Each device is a `file` PCM over a `null` slave whose input file is a pipe.
// A writer thread fills the pipe with 32-bit float interleaved frames, one
// period per write, at real-time pace, so a reader of the PCM sees a correctly
// paced capture device on the ordinary poll/read path. Readers should read
// periods of `period_frames` (the program's default buffer of 1024 frames
// matches the default) so that every read gets whole frames, and open the
// device with its `channels`, unless it sits behind a plug layer.
//
// The rig writes its own ALSA configuration and points ALSA_CONFIG_PATH at it
// for its lifetime (the previous value comes back afterwards); with the system
// configuration included, the machine's own PCMs are listed as well. Removing a device
// rewrites that file without it: the next listing or open no longer finds it,
// while a stream already open keeps reading. While nobody reads, periods that
// do not fit into the pipe are dropped, as a running sound card would.
struct RigDevice {
    std::string name = "kx_rig";
    uint16_t channels = 2;
    uint32_t rate = 48000;
    uint32_t period_frames = 1024;
    // How fast the source's clock runs against the system clock: 1.05 writes
    // 5 % more frames per second than `rate`, as a sound card whose crystal
    // runs fast.
    double pace = 1.0;
    // Offered through a plug layer, as plughw offers a card: the device has
    // exactly `channels` channels, F32 at `rate`, and a reader may open any
    // channel count, format or rate, converted from those.
    bool behind_plug = false;
    // The value of one sample; silence when empty. Called on the writer thread.
    std::function<float(uint64_t frame, uint16_t channel)> signal;
};

// Whether alsa-lib also reads the machine's own configuration (its cards, the
// plugin package's PCMs, `default`) besides the rig's devices.
enum class SystemAlsaConfig { left_out, included };

class AlsaRig {
  public:
    explicit AlsaRig(std::vector<RigDevice> devices = {RigDevice{}},
                     SystemAlsaConfig system = SystemAlsaConfig::left_out);
    ~AlsaRig();
    AlsaRig(const AlsaRig&) = delete;
    AlsaRig& operator=(const AlsaRig&) = delete;

    // Take the device out of the configuration, or put it back.
    void remove_device(const std::string& name);
    void restore_device(const std::string& name);

    // Ends the device's data: the writer stops and closes its end of the pipe,
    // as a source that reached its end. The device stays in the configuration.
    void end_data(const std::string& name);

    // Frames handed to the pipe so far (dropped periods not counted).
    uint64_t frames_written(const std::string& name) const;

    const std::string& config_path() const;

    // The descriptor the configuration names as the device's input file. It is
    // close-on-exec; a started program that is to capture from the device must
    // inherit it at this number.
    int input_fd(const std::string& name) const;

    struct State;

  private:
    std::unique_ptr<State> state_;
};
