#pragma once

#include <memory>

#include "system/mixer.h"

// Makes `mixer` the program's sound system for the lifetime of the object;
// the one used before comes back afterwards.
class MixerOverride {
  public:
    explicit MixerOverride(std::shared_ptr<MixerBackend> mixer)
        : previous_(current_mixer_backend()) {
        install_mixer_backend(std::move(mixer));
    }
    ~MixerOverride() { install_mixer_backend(previous_); }
    MixerOverride(const MixerOverride&) = delete;
    MixerOverride& operator=(const MixerOverride&) = delete;

  private:
    std::shared_ptr<MixerBackend> previous_;
};
