#include "system/mixer.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "config/text_format.h"
#include "config/utf8.h"
#include "system/alsa_mixer.h"
#include "system/process_run.h"

namespace {

std::mutex backend_mutex;
std::shared_ptr<MixerBackend> installed_backend;

std::optional<size_t> find_control(OpenMixer& open, const std::string& name) {
    auto names = open.capture_element_names();
    auto found = std::find(names.begin(), names.end(), name);
    if (found == names.end()) return std::nullopt;
    return static_cast<size_t>(found - names.begin());
}

Result<std::pair<std::unique_ptr<OpenMixer>, size_t>> open_control(MixerBackend& mixer,
                                                                   int32_t card,
                                                                   const std::string& name) {
    auto open = mixer.open_mixer(card);
    if (!open) return open.error();
    auto element = find_control(*open.value(), name);
    if (!element) return Error{"Regler '" + name + "' nicht gefunden"};
    return std::make_pair(std::move(open.value()), *element);
}

}  // namespace

std::shared_ptr<MixerBackend> current_mixer_backend() {
    std::lock_guard lock(backend_mutex);
    if (!installed_backend) installed_backend = std::make_shared<AlsaMixerBackend>();
    return installed_backend;
}

void install_mixer_backend(std::shared_ptr<MixerBackend> backend) {
    std::lock_guard lock(backend_mutex);
    installed_backend = std::move(backend);
}

std::vector<SoundCard> list_alsa_cards(MixerBackend& mixer) {
    std::vector<SoundCard> cards;
    for (int32_t number : mixer.card_numbers()) {
        auto name = mixer.card_name(number);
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
    if (!open) return {};
    OpenMixer& elements = *open.value();
    std::vector<MixerControl> controls;
    auto names = elements.capture_element_names();
    for (size_t i = 0; i < names.size(); ++i) {
        VolumeRange range = elements.capture_volume_range(i);
        long raw = elements.capture_volume(i).value_or(range.min);
        MixerControl control;
        control.name = names[i];
        control.volume = volume_percent(range, raw);
        control.has_switch = elements.has_capture_switch(i);
        control.mute = control.has_switch && elements.capture_switch(i) == std::optional(false);
        controls.push_back(std::move(control));
    }
    return controls;
}

Status set_capture_volume(MixerBackend& mixer, int32_t card, const std::string& name,
                          uint8_t percent) {
    auto control = open_control(mixer, card, name);
    if (!control) return control.error();
    auto& [open, element] = control.value();
    long raw = raw_volume(open->capture_volume_range(element), percent);
    return open->set_capture_volume_all(element, raw);
}

Status set_capture_switch(MixerBackend& mixer, int32_t card, const std::string& name, bool mute) {
    auto control = open_control(mixer, card, name);
    if (!control) return control.error();
    auto& [open, element] = control.value();
    if (!open->has_capture_switch(element)) return Error{"kein Aufnahme-Schalter"};
    return open->set_capture_switch_all(element, !mute);
}

uint8_t volume_percent(VolumeRange range, long raw) {
    if (range.max <= range.min) return 0;
    double share = (static_cast<double>(raw) - static_cast<double>(range.min)) /
                   (static_cast<double>(range.max) - static_cast<double>(range.min));
    long percent = round_saturating<long>(share * 100.0);
    return static_cast<uint8_t>(std::clamp(percent, 0L, 100L));
}

long raw_volume(VolumeRange range, uint8_t percent) {
    double span = static_cast<double>(range.max) - static_cast<double>(range.min);
    return round_saturating<long>(static_cast<double>(range.min) + percent / 100.0 * span);
}

std::string alsa_error_text(const std::string& function, int error_code) {
    int number = std::abs(error_code);
    return "ALSA function '" + function + "' failed with error '" + errno_text(number) + " (" +
           std::to_string(number) + ")'";
}
