#pragma once

#include <mutex>

#include "system/mixer.h"

// A sound system in memory for tests: cards with capture elements whose
// values change when they are set, and a record of every write.
struct FakeElement {
    std::string name;
    VolumeRange range{0, 100};
    std::optional<long> volume = 0;  // nothing: reading channel 0 fails
    bool has_switch = false;
    std::optional<bool> switch_on = true;
    std::string set_error;  // non-empty: setting fails with this text
    uint32_t index = 0;     // among the elements of the same name
};

struct FakeCard {
    int32_t number = 0;
    std::optional<std::string> name;
    std::string open_error;  // non-empty: the mixer cannot be opened
    std::vector<FakeElement> elements;
};

struct FakeWrite {
    int32_t card = 0;
    std::string element;
    std::string what;  // "volume" or "switch"
    long value = 0;
    uint32_t index = 0;  // of the element written
    bool operator==(const FakeWrite&) const = default;
};

class FakeMixer : public MixerBackend {
  public:
    explicit FakeMixer(std::vector<FakeCard> cards = {});

    std::vector<int32_t> card_numbers() override;
    std::optional<std::string> card_name(int32_t card) override;
    Result<std::unique_ptr<OpenMixer>> open_mixer(int32_t card) override;

    std::vector<FakeWrite> writes();
    std::vector<FakeCard> cards();
    int open_count();

  private:
    friend class FakeOpenMixer;
    std::mutex mutex_;
    std::vector<FakeCard> cards_;
    std::vector<FakeWrite> writes_;
    int opens_ = 0;
};
