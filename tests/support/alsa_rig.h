#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Capture devices that behave like sound cards, for tests on machines without
// sound hardware.
//
// Each device is a fake card (an external alsa-lib PCM plugin built with the
// tests, fake_card_plugin.cpp) with a fixed format, rate and channel count and a
// clock of its own: from its start it captures at its rate, never faster, into a
// buffer of the size the reader negotiated, and overruns when not read in time.
// A writer thread feeds it the frames' values through a pipe, one period per
// write, keeping the pipe full, so the card's clock alone decides when frames
// come, also when this machine holds up the writer or the reader. A card whose
// writer pauses stalls at once and goes on at its clock when the writer does; a
// writer that goes away is a hang-up. So a reader sees what a sound card shows.
//
// The rig writes its own ALSA configuration and points ALSA_CONFIG_PATH at it
// for its lifetime (the previous value comes back afterwards); with the system
// configuration included, the machine's own PCMs are listed as well. Removing a
// device rewrites that file without it: the next listing or open no longer
// finds it, while a stream already open keeps reading.
struct RigDevice {
    std::string name = "kx_rig";
    uint16_t channels = 2;
    uint32_t rate = 48000;
    // The card's only sample format, as ALSA names it: FLOAT_LE, S16_LE, S24_3LE,
    // S24_LE (the byte above the sample holds garbage, as some cards leave it)
    // or S32_LE.
    std::string format = "FLOAT_LE";
    // Frames per write of the feeder.
    uint32_t period_frames = 1024;
    // Room in the feed pipe, in frames: what is there ahead of the card's
    // clock; 0 gives 1 MiB.
    uint32_t feed_pipe_frames = 0;
    // How fast the card's clock runs against the system clock: 1.05 captures
    // 5 % more frames per second than `rate`, as a sound card whose crystal
    // runs fast.
    double pace = 1.0;
    // Frames the card hands over at a time (48: 1 ms pieces, as a USB card
    // does), with a descriptor that wakes the reader as soon as any frame waits,
    // also below a period, while the card only says "ready" once the reader's
    // minimum is there; 0: the card wakes its reader once a period is there.
    uint32_t piece_frames = 0;
    // false: the card cannot resume after a suspend, as a driver without
    // resume support; it has to be prepared and started again.
    bool resumable = true;
    // Starts after an overrun that find the card overrun again at once, as a
    // card shared through dsnoop answers on a busy machine: with 2 the third
    // start after each overrun runs.
    uint32_t overruns_on_start = 0;
    // true: while the card is overrun its poll descriptors are refused
    // (-EPIPE), as dsnoop refuses them while the card behind it is overrun.
    bool descriptors_tell_overrun = false;
    // Offered through a plug layer, as plughw or a card's `default` offer it: a
    // reader may ask for any channel count, format or rate, converted from
    // those of the card behind it. A device named "default" is the system's
    // default device.
    bool behind_plug = false;
    // false: the configuration gives the device no hint, as a system's own
    // `default` has none (nor one an asound.conf points at a card) where no
    // sound server's configuration is installed.
    bool hinted = true;
    // The value of one sample, -1..1; silence when empty. Called on the writer thread.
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
    // Take only the card behind a plug layer out, the layer staying defined:
    // a `default` whose card is gone. restore_device puts it back.
    void remove_card(const std::string& name);

    // Whether opening the card succeeds; while it does not, the card stays in
    // the configuration, as one whose driver is not loaded.
    void set_openable(const std::string& name, bool openable);

    // The writer stops writing and goes on again later: a card that stalls
    // without going away. After the pause it goes on at its clock from the
    // moment it resumes, without catching up.
    void pause_data(const std::string& name);
    void resume_data(const std::string& name);

    // A system suspend stops the card where it is, until it is woken again: a
    // reader's resume succeeds from then on (or fails, on a card that is not
    // resumable).
    void suspend(const std::string& name);
    void wake(const std::string& name);

    // The card's transfers fail, as a USB card's do on a board short of power
    // or with a flaky cable: it stays there but overruns at once, also after
    // every start, and captures nothing, until they are mended.
    void fail_transfers(const std::string& name);
    void mend_transfers(const std::string& name);

    // Ends the device's data: the writer stops and closes its end of the pipe,
    // as a source that reached its end. The device stays in the configuration.
    void end_data(const std::string& name);

    // Frames handed to the pipe so far: the pipe is kept full, so beyond that
    // what the card has taken (and what a start of the card threw away).
    uint64_t frames_written(const std::string& name) const;

    const std::string& config_path() const;

    // The descriptor the configuration names as the device's feed. It is
    // close-on-exec; a started program that is to capture from the device must
    // inherit it at this number.
    int input_fd(const std::string& name) const;

    struct State;

  private:
    std::unique_ptr<State> state_;
};
