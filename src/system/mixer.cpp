/*
 * Holds the mixer logic on top of any MixerBackend: listing cards and capture controls, and
 * setting a control's volume or switch. Each operation opens the card's mixer afresh and finds the
 * control by its name and index. The installed backend is one process-wide shared pointer under a
 * mutex, and it defaults to ALSA. Percent and raw volume convert linearly over the control's
 * range.
 */
#include "system/mixer.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "core/text_format.h"
#include "core/utf8.h"
#include "system/alsa_mixer.h"
#include "system/process_run.h"

namespace {

// Guards `installed_backend` against concurrent install and lookup.
std::mutex backend_mutex;
std::shared_ptr<MixerBackend> installed_backend;

// A control's position in the id list is its element index in the open mixer.
std::optional<size_t> find_control(OpenMixer& open, const ControlId& control) {
    auto ids = open.capture_element_ids();
    auto found = std::find(ids.begin(), ids.end(), control);
    if (found == ids.end()) return std::nullopt;
    return static_cast<size_t>(found - ids.begin());
}

// The open mixer is returned with the index, because the index is only meaningful while that mixer
// stays open.
Result<std::pair<std::unique_ptr<OpenMixer>, size_t>> open_control(MixerBackend& mixer,
                                                                   int32_t card,
                                                                   const ControlId& control) {
    auto open = mixer.open_mixer(card);
    if (!open) return open.error();
    auto element = find_control(*open.value(), control);
    if (!element) return Error{"Regler '" + numbered_control_name(control) + "' nicht gefunden"};
    return std::make_pair(std::move(open.value()), *element);
}

}  // namespace

// Created lazily on first use. Callers get a shared pointer, so a later install does not destroy a
// backend still in use.
std::shared_ptr<MixerBackend> current_mixer_backend() {
    std::lock_guard lock(backend_mutex);
    if (!installed_backend) installed_backend = std::make_shared<AlsaMixerBackend>();
    return installed_backend;
}

// Installing null makes the next lookup fall back to a fresh ALSA backend.
void install_mixer_backend(std::shared_ptr<MixerBackend> backend) {
    std::lock_guard lock(backend_mutex);
    installed_backend = std::move(backend);
}

std::vector<SoundCard> list_alsa_cards(MixerBackend& mixer) {
    std::vector<SoundCard> cards;
    for (int32_t number : mixer.card_numbers()) {
        auto name = mixer.card_name(number);
        // Every card number is kept. A missing or non-UTF-8 name becomes "Karte N".
        if (name && is_valid_utf8(*name)) {
            cards.push_back({number, *name});
        } else {
            cards.push_back({number, "Karte " + std::to_string(number)});
        }
    }
    return cards;
}

std::vector<MixerControl> list_capture_controls(MixerBackend& mixer, int32_t card) {
    auto open = mixer.open_mixer(card);
    // A card whose mixer cannot be opened lists no controls.
    if (!open) return {};
    OpenMixer& elements = *open.value();
    std::vector<MixerControl> controls;
    auto ids = elements.capture_element_ids();
    for (size_t i = 0; i < ids.size(); ++i) {
        VolumeRange range = elements.capture_volume_range(i);
        long raw = elements.capture_volume(i).value_or(range.min);
        MixerControl control;
        control.name = ids[i].name;
        control.index = ids[i].index;
        control.volume = volume_percent(range, raw);
        control.has_switch = elements.has_capture_switch(i);
        // Muted only when a switch exists and reads off; an unreadable switch counts as not muted.
        control.mute = control.has_switch && elements.capture_switch(i) == std::optional(false);
        controls.push_back(std::move(control));
    }
    return controls;
}

Status set_capture_volume(MixerBackend& mixer, int32_t card, const ControlId& control,
                          uint8_t percent) {
    auto found = open_control(mixer, card, control);
    if (!found) return found.error();
    auto& [open, element] = found.value();
    long raw = raw_volume(open->capture_volume_range(element), percent);
    return open->set_capture_volume_all(element, raw);
}

Status set_capture_switch(MixerBackend& mixer, int32_t card, const ControlId& control, bool mute) {
    auto found = open_control(mixer, card, control);
    if (!found) return found.error();
    auto& [open, element] = found.value();
    if (!open->has_capture_switch(element)) return Error{"kein Aufnahme-Schalter"};
    // The switch is on while capturing, so muting turns it off.
    return open->set_capture_switch_all(element, !mute);
}

Status step_capture_volume(MixerBackend& mixer, int32_t card, const ControlId& control,
                           int requested_percent) {
    auto found = open_control(mixer, card, control);
    if (!found) return found.error();
    auto& [open, element] = found.value();
    VolumeRange range = open->capture_volume_range(element);
    // An unreadable value counts as the bottom of the range, as in the listing.
    long current = open->capture_volume(element).value_or(range.min);
    return open->set_capture_volume_all(element,
                                        stepped_raw_volume(range, current, requested_percent));
}

// An empty or inverted range gives 0. In the range -10..10, raw 0 gives share 0.5, so 50. Values
// outside the range clamp to 0 or 100.
uint8_t volume_percent(VolumeRange range, long raw) {
    if (range.max <= range.min) return 0;
    double share = (static_cast<double>(raw) - static_cast<double>(range.min)) /
                   (static_cast<double>(range.max) - static_cast<double>(range.min));
    long percent = round_saturating<long>(share * 100.0);
    return static_cast<uint8_t>(std::clamp(percent, 0L, 100L));
}

// Linear from min to max: range 0..200 at 50 percent gives 100.
long raw_volume(VolumeRange range, uint8_t percent) {
    double span = static_cast<double>(range.max) - static_cast<double>(range.min);
    return round_saturating<long>(static_cast<double>(range.min) + percent / 100.0 * span);
}

// When rounding would leave the raw value where it is, it moves one raw step toward the request
// instead, so "+" or "−" always changes something. Range 0..3 at raw 1 shows 33 percent; a request
// of 34 maps back to raw 1, so it returns 2.
long stepped_raw_volume(VolumeRange range, long current, int requested_percent) {
    auto percent = static_cast<uint8_t>(std::clamp(requested_percent, 0, 100));
    long target = raw_volume(range, percent);
    // A degenerate range skips the stepping and gives the mapped value directly.
    if (target != current || range.max <= range.min) return target;
    int shown = volume_percent(range, current);
    if (requested_percent > shown && current < range.max) return current + 1;
    if (requested_percent < shown && current > range.min) return current - 1;
    return current;
}

std::string numbered_control_name(const ControlId& control) {
    if (control.index == 0) return control.name;
    // Index 0 keeps the bare name; index 1 gives "name 2". The widening to uint64_t keeps the +1
    // from overflowing.
    return control.name + " " + std::to_string(static_cast<uint64_t>(control.index) + 1);
}

std::string mixer_error_text(const std::string& function, int error_code) {
    // ALSA returns negative codes; -16 is reported as the text for 16, followed by "(16)".
    int number = std::abs(error_code);
    return "ALSA function '" + function + "' failed with error '" + errno_text(number) + " (" +
           std::to_string(number) + ")'";
}
