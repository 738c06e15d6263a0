/*
 * Implements the mixer backend on alsa-lib: cards are listed with snd_card_next, and a card's
 * mixer is opened, attached, registered and loaded in that order. The opened mixer collects its
 * capture elements once, at construction. After that, every call addresses an element by its
 * position in that list. RAII deleters close the mixer and free ALSA-allocated ids and strings on
 * every return path.
 */
#include "system/alsa_mixer.h"

#include <alsa/asoundlib.h>

#include <cstdlib>

#include "core/utf8.h"

namespace {

// Lets a unique_ptr close the mixer handle, so every early return in open_mixer releases it.
struct MixerCloser {
    void operator()(snd_mixer_t* mixer) const { snd_mixer_close(mixer); }
};
using MixerHandle = std::unique_ptr<snd_mixer_t, MixerCloser>;

struct SelemIdFree {
    void operator()(snd_mixer_selem_id_t* id) const { snd_mixer_selem_id_free(id); }
};

// snd_card_get_name hands back a malloc-allocated string, so it is released with free.
struct FreeCString {
    void operator()(char* text) const { std::free(text); }
};

// `elements_` and `ids_` are filled together, so position i in one matches position i in the
// other. Every `element` argument must be below the number of collected ids; it is used as an
// index unchecked.
class AlsaOpenMixer : public OpenMixer {
  public:
    AlsaOpenMixer(MixerHandle handle) : handle_(std::move(handle)) { collect_elements(); }

    std::vector<ControlId> capture_element_ids() override { return ids_; }

    VolumeRange capture_volume_range(size_t element) override {
        long min = 0;
        long max = 0;
        snd_mixer_selem_get_capture_volume_range(elements_[element], &min, &max);
        return {min, max};
    }

    // Only the front-left channel is read, and it stands for the whole element; a read error gives
    // no value rather than a number.
    std::optional<long> capture_volume(size_t element) override {
        long value = 0;
        if (snd_mixer_selem_get_capture_volume(elements_[element], SND_MIXER_SCHN_FRONT_LEFT,
                                               &value) < 0) {
            return std::nullopt;
        }
        return value;
    }

    bool has_capture_switch(size_t element) override {
        // alsa-lib returns 1 for yes, 0 for no, so anything below 1 counts as no switch.
        return snd_mixer_selem_has_capture_switch(elements_[element]) >= 1;
    }

    std::optional<bool> capture_switch(size_t element) override {
        int on = 0;
        if (snd_mixer_selem_get_capture_switch(elements_[element], SND_MIXER_SCHN_FRONT_LEFT, &on) <
            0) {
            return std::nullopt;
        }
        return on != 0;
    }

    Status set_capture_volume_all(size_t element, long raw) override {
        // The same raw value goes to every channel of the element.
        int rc = snd_mixer_selem_set_capture_volume_all(elements_[element], raw);
        if (rc < 0) return Error{mixer_error_text("snd_mixer_selem_set_capture_volume_all", rc)};
        return ok_status();
    }

    Status set_capture_switch_all(size_t element, bool on) override {
        // Switch on means capturing, so `on` is true when capture is active.
        int rc = snd_mixer_selem_set_capture_switch_all(elements_[element], on ? 1 : 0);
        if (rc < 0) return Error{mixer_error_text("snd_mixer_selem_set_capture_switch_all", rc)};
        return ok_status();
    }

  private:
    // One id object is allocated once and reused for every element. If that allocation fails, the
    // list stays empty and the mixer shows no controls.
    void collect_elements() {
        snd_mixer_selem_id_t* raw_id = nullptr;
        if (snd_mixer_selem_id_malloc(&raw_id) < 0) return;
        std::unique_ptr<snd_mixer_selem_id_t, SelemIdFree> id(raw_id);
        for (snd_mixer_elem_t* elem = snd_mixer_first_elem(handle_.get()); elem != nullptr;
             elem = snd_mixer_elem_next(elem)) {
            // Only simple elements with a capture volume are kept; ones whose name is missing or
            // not valid UTF-8 are skipped, so every kept name is valid text.
            if (snd_mixer_elem_get_type(elem) != SND_MIXER_ELEM_SIMPLE) continue;
            if (snd_mixer_selem_has_capture_volume(elem) < 1) continue;
            snd_mixer_selem_get_id(elem, id.get());
            const char* name = snd_mixer_selem_id_get_name(id.get());
            if (name == nullptr || !is_valid_utf8(name)) continue;
            elements_.push_back(elem);
            ids_.push_back({name, snd_mixer_selem_id_get_index(id.get())});
        }
    }

    MixerHandle handle_;
    // These pointers are valid only while `handle_` stays open.
    std::vector<snd_mixer_elem_t*> elements_;  // owned by handle_
    std::vector<ControlId> ids_;
};

}  // namespace

// snd_card_next starts from -1 and gives -1 after the last card; cards 0 and 2 give [0, 2].
std::vector<int32_t> AlsaMixerBackend::card_numbers() {
    std::vector<int32_t> numbers;
    int card = -1;
    // An enumeration error ends the list where it happened.
    while (snd_card_next(&card) >= 0 && card >= 0) numbers.push_back(card);
    return numbers;
}

std::optional<std::string> AlsaMixerBackend::card_name(int32_t card) {
    char* raw = nullptr;
    // A failed lookup or a missing string gives no name, and the caller picks a fallback.
    if (snd_card_get_name(card, &raw) < 0 || raw == nullptr) return std::nullopt;
    std::unique_ptr<char, FreeCString> name(raw);
    return std::string(name.get());
}

// Each step needs the previous one: attach binds the handle to the card, register enables the
// simple interface, and load reads the elements. Any failure returns an error naming the ALSA
// function, and the handle closes itself.
Result<std::unique_ptr<OpenMixer>> AlsaMixerBackend::open_mixer(int32_t card) {
    snd_mixer_t* raw = nullptr;
    int rc = snd_mixer_open(&raw, 0);
    if (rc < 0) return Error{mixer_error_text("snd_mixer_open", rc)};
    MixerHandle handle(raw);
    // Card 1 becomes "hw:1".
    std::string device = "hw:" + std::to_string(card);
    if ((rc = snd_mixer_attach(handle.get(), device.c_str())) < 0) {
        return Error{mixer_error_text("snd_mixer_attach", rc)};
    }
    if ((rc = snd_mixer_selem_register(handle.get(), nullptr, nullptr)) < 0) {
        return Error{mixer_error_text("snd_mixer_selem_register", rc)};
    }
    if ((rc = snd_mixer_load(handle.get())) < 0) {
        return Error{mixer_error_text("snd_mixer_load", rc)};
    }
    return std::unique_ptr<OpenMixer>(std::make_unique<AlsaOpenMixer>(std::move(handle)));
}
