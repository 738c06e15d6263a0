#pragma once

#include "system/mixer.h"

// The sound cards and capture mixers of alsa-lib's simple mixer interface.
class AlsaMixerBackend : public MixerBackend {
  public:
    std::vector<int32_t> card_numbers() override;
    std::optional<std::string> card_name(int32_t card) override;
    Result<std::unique_ptr<OpenMixer>> open_mixer(int32_t card) override;
};
