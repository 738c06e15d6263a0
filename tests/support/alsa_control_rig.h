#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control_rig_cards.h"
#include "system/mixer.h"
#include "temp_dir.h"

// Sound cards for the capture-mixer code without sound hardware: alsa-lib's
// real simple mixer over a fake control device.
//
// The rig writes its own ALSA configuration and points ALSA_CONFIG_PATH at it
// for its lifetime (the previous value comes back afterwards), as the capture
// rig does for PCMs. There "hw:N" is an external control plugin (built with the
// tests) whose controls are the given cards, so opening card N's mixer goes
// through alsa-lib's control, hcontrol and simple-mixer layers as on a board:
// which controls count, their ranges, channels and joined switches are alsa-lib's
// reading of the raw controls.
//
// alsa-lib lists cards from the kernel's devices, which the rig cannot add to;
// `mixer()` therefore lists the rig's cards itself and opens them with the
// program's alsa-lib backend.
class AlsaControlRig {
  public:
    explicit AlsaControlRig(std::vector<RigCard> cards);
    ~AlsaControlRig();
    AlsaControlRig(const AlsaControlRig&) = delete;
    AlsaControlRig& operator=(const AlsaControlRig&) = delete;

    // The program's alsa-lib mixer backend over the rig's cards.
    std::shared_ptr<MixerBackend> mixer() const;

    // The channel values of a raw control as the device holds them now.
    std::vector<long> values(int32_t card, const std::string& name, uint32_t index = 0) const;

    const std::string& config_path() const;

  private:
    TempDir dir_;
    std::string config_path_ = dir_.file("asound.conf");
    std::optional<std::string> previous_config_path_;
};

// Card 0 "Dual ADC" with two capture converters of one name, "Capture" at
// element indexes 0 (volume 16 of 0..31) and 1 (volume 0), each with a switch.
RigCard dual_capture_card();
