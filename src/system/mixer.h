#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

struct SoundCard {
    int32_t number = 0;  // the N of "hw:N"
    std::string name;
    bool operator==(const SoundCard&) const = default;
};

// alsa-lib's simple element id: the name and the index among the elements of
// that name. A card with two capture converters has "Capture" 0 and "Capture" 1.
struct ControlId {
    std::string name;
    uint32_t index = 0;
    bool operator==(const ControlId&) const = default;
};

// A capture control of a card as the ALSA tab and GET /api/alsa show it.
struct MixerControl {
    std::string name;
    uint32_t index = 0;  // of the simple element id
    uint8_t volume = 0;  // percent of the capture volume range, channel 0
    bool has_switch = false;
    bool mute = false;  // the capture switch of channel 0 reads off
    bool operator==(const MixerControl&) const = default;
};

struct VolumeRange {
    long min = 0;
    long max = 0;
};

// One card's mixer, opened for the duration of one call. Elements are counted
// by position among the capture controls only: simple elements with a capture
// volume and a readable UTF-8 name, in mixer order.
class OpenMixer {
  public:
    virtual ~OpenMixer() = default;
    virtual std::vector<ControlId> capture_element_ids() = 0;
    virtual VolumeRange capture_volume_range(size_t element) = 0;
    virtual std::optional<long> capture_volume(size_t element) = 0;  // channel 0
    virtual bool has_capture_switch(size_t element) = 0;
    virtual std::optional<bool> capture_switch(size_t element) = 0;  // channel 0, true = on
    virtual Status set_capture_volume_all(size_t element, long raw) = 0;
    virtual Status set_capture_switch_all(size_t element, bool on) = 0;
};

// The sound system: the card list and access to one card's mixer.
class MixerBackend {
  public:
    virtual ~MixerBackend() = default;
    virtual std::vector<int32_t> card_numbers() = 0;
    // The raw name, nothing when it cannot be read.
    virtual std::optional<std::string> card_name(int32_t card) = 0;
    virtual Result<std::unique_ptr<OpenMixer>> open_mixer(int32_t card) = 0;
};

// The backend the program uses: alsa-lib unless a test installed another one.
std::shared_ptr<MixerBackend> current_mixer_backend();
void install_mixer_backend(std::shared_ptr<MixerBackend> backend);

// Cards in card order; an unreadable name becomes "Karte N".
std::vector<SoundCard> list_alsa_cards(MixerBackend& mixer);

// The card's capture controls in mixer order; empty when its mixer cannot be opened.
std::vector<MixerControl> list_capture_controls(MixerBackend& mixer, int32_t card);

// Sets every channel of the capture control with that id.
Status set_capture_volume(MixerBackend& mixer, int32_t card, const ControlId& control,
                          uint8_t percent);
Status set_capture_switch(MixerBackend& mixer, int32_t card, const ControlId& control, bool mute);

// A press of "−" or "+": sets the control to the requested percent (kept
// within 0 to 100), and moves it at least one raw step towards the request.
Status step_capture_volume(MixerBackend& mixer, int32_t card, const ControlId& control,
                           int requested_percent);

// The raw value a press moves to. On a control with few raw steps a 5 % press
// can round back to the value it has; then it goes one raw step in the
// direction of the press instead, never beyond the range.
long stepped_raw_volume(VolumeRange range, long current, int requested_percent);

// "Capture" for index 0, "Capture 2" for index 1: the name that tells the
// control apart from others of the same name.
std::string numbered_control_name(const ControlId& control);

// Raw value to percent (rounded half away from zero, 0 for an empty range) and back.
uint8_t volume_percent(VolumeRange range, long raw);
long raw_volume(VolumeRange range, uint8_t percent);

// "ALSA function 'snd_mixer_load' failed with error 'No such device (19)'".
std::string mixer_error_text(const std::string& function, int error_code);
