// An external control plugin of alsa-lib (its "ctl_type" extension point):
// a control device without sound hardware or kernel module, whose controls
// are the cards of control_rig_cards.h.

#include <alsa/asoundlib.h>
#include <alsa/control_external.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "control_rig_cards.h"

namespace {

// Guards the list behind cards(). Every callback and both exported functions hold it while they
// look at or change a card, so a test that replaces the cards never races an open handle.
std::mutex cards_mutex;
// A function-local static is built on first use, so the list exists whichever caller reaches it
// first.
std::vector<RigCard>& cards() {
    static std::vector<RigCard> list;
    return list;
}

// Linear search by card number. The pointer it returns points into the list, so it is valid only
// under cards_mutex and until the list is replaced.
RigCard* find_card(int32_t number) {
    auto& list = cards();
    auto found = std::find_if(list.begin(), list.end(),
                              [&](const RigCard& card) { return card.number == number; });
    return found == list.end() ? nullptr : &*found;
}

// The control behind a key, nothing when the card went away meanwhile.
RigControl* find_control(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key) {
    RigCard* card = find_card(ext->card_idx);
    // A key is the control's position in the card's list. A key left over from a card that was
    // since replaced with fewer controls falls out of range, and the function answers nullptr.
    if (card == nullptr || key >= card->controls.size()) return nullptr;
    return &card->controls[key];
}

// snprintf cuts text to size - 1 bytes and always ends it with a zero, so a long card name fills
// the fixed-size fields without running past them.
void copy_text(char* target, size_t size, const std::string& text) {
    std::snprintf(target, size, "%s", text.c_str());
}

// Answers 0 for a card that is gone, so alsa-lib then sees no controls.
int elem_count(snd_ctl_ext_t* ext) {
    std::lock_guard lock(cards_mutex);
    RigCard* card = find_card(ext->card_idx);
    return card == nullptr ? 0 : static_cast<int>(card->controls.size());
}

// The offset alsa-lib lists by is the control's position, the same number find_elem and the other
// callbacks use as its key.
int elem_list(snd_ctl_ext_t* ext, unsigned int offset, snd_ctl_elem_id_t* id) {
    std::lock_guard lock(cards_mutex);
    RigControl* control = find_control(ext, offset);
    if (control == nullptr) return -EINVAL;
    snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
    snd_ctl_elem_id_set_name(id, control->name.c_str());
    snd_ctl_elem_id_set_index(id, control->index);
    return 0;
}

snd_ctl_ext_key_t find_elem(snd_ctl_ext_t* ext, const snd_ctl_elem_id_t* id) {
    std::lock_guard lock(cards_mutex);
    RigCard* card = find_card(ext->card_idx);
    if (card == nullptr) return SND_CTL_EXT_KEY_NOT_FOUND;
    unsigned int numid = snd_ctl_elem_id_get_numid(id);
    // A numid counts from 1, so numid 3 is key 2. A numid of 0, or one beyond the list, falls
    // through to matching name and index together: "Capture Volume" index 1 matches only that
    // pair.
    if (numid > 0 && numid <= card->controls.size()) return numid - 1;
    const char* name = snd_ctl_elem_id_get_name(id);
    unsigned int index = snd_ctl_elem_id_get_index(id);
    for (size_t key = 0; key < card->controls.size(); ++key) {
        if (card->controls[key].name == name && card->controls[key].index == index) return key;
    }
    return SND_CTL_EXT_KEY_NOT_FOUND;
}

// The channel count is the length of values. Every control is reported as read-write.
int get_attribute(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, int* type, unsigned int* access,
                  unsigned int* count) {
    std::lock_guard lock(cards_mutex);
    RigControl* control = find_control(ext, key);
    if (control == nullptr) return -ENOENT;
    *type = control->is_switch ? SND_CTL_ELEM_TYPE_BOOLEAN : SND_CTL_ELEM_TYPE_INTEGER;
    *access = SND_CTL_EXT_ACCESS_READWRITE;
    *count = static_cast<unsigned int>(control->values.size());
    return 0;
}

int get_integer_info(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* min, long* max, long* step) {
    std::lock_guard lock(cards_mutex);
    RigControl* control = find_control(ext, key);
    if (control == nullptr) return -ENOENT;
    *min = control->min;
    *max = control->max;
    *step = 0;
    return 0;
}

int read_integer(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* values) {
    std::lock_guard lock(cards_mutex);
    RigControl* control = find_control(ext, key);
    if (control == nullptr) return -ENOENT;
    // Copies one long per channel. alsa-lib sized the target by the count from get_attribute.
    std::copy(control->values.begin(), control->values.end(), values);
    return 0;
}

// Answers 1 when a value changed, as a driver does.
int write_integer(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* values) {
    std::lock_guard lock(cards_mutex);
    RigControl* control = find_control(ext, key);
    if (control == nullptr) return -ENOENT;
    // The error is answered before anything is copied, so a failing control keeps its values.
    if (control->write_error < 0) return control->write_error;
    // Reads as many entries as the control has channels. Stored {5, 5} and written {5, 7} compare
    // unequal, so the write answers 1.
    bool changed = !std::equal(control->values.begin(), control->values.end(), values);
    std::copy(values, values + control->values.size(), control->values.begin());
    return changed ? 1 : 0;
}

// There are never events to read, in line with poll_fd -1.
int read_event(snd_ctl_ext_t*, snd_ctl_elem_id_t*, unsigned int*) { return -EAGAIN; }

// Frees the snd_ctl_ext_t that the open function released from its unique_ptr.
void close_device(snd_ctl_ext_t* ext) { delete ext; }

// Integer and boolean controls only; what is left out stays empty.
snd_ctl_ext_callback_t make_callbacks() {
    // Value-initialised, so every callback not set below stays null.
    snd_ctl_ext_callback_t table{};
    table.close = close_device;
    table.elem_count = elem_count;
    table.elem_list = elem_list;
    table.find_elem = find_elem;
    table.get_attribute = get_attribute;
    table.get_integer_info = get_integer_info;
    table.read_integer = read_integer;
    table.write_integer = write_integer;
    table.read_event = read_event;
    return table;
}

// Every open handle points at this one table, which lives as long as the program.
const snd_ctl_ext_callback_t callbacks = make_callbacks();

}  // namespace

void control_rig_set_cards(std::vector<RigCard> list) {
    std::lock_guard lock(cards_mutex);
    cards() = std::move(list);
}

std::vector<RigCard> control_rig_cards() {
    std::lock_guard lock(cards_mutex);
    // Returns a copy, so the test can look at it without holding the lock.
    return cards();
}

extern "C" {

// Opened for "hw:N" by the rig's configuration, with `card N`.
SND_CTL_PLUGIN_DEFINE_FUNC(kx_control_rig) {
    (void)root;
    // Without a card entry, the number stays -1 and the open fails with -ENODEV, unless some card
    // is numbered -1.
    long number = -1;
    snd_config_iterator_t pos;
    snd_config_iterator_t next;
    snd_config_for_each(pos, next, conf) {
        snd_config_t* entry = snd_config_iterator_entry(pos);
        const char* id = nullptr;
        if (snd_config_get_id(entry, &id) < 0) continue;
        // A card entry that is not an integer fails the open. Other keys are skipped.
        if (std::strcmp(id, "card") == 0 && snd_config_get_integer(entry, &number) < 0) {
            return -EINVAL;
        }
    }
    auto ext = std::make_unique<snd_ctl_ext_t>();
    {
        std::lock_guard lock(cards_mutex);
        // The names are copied at open time. Callbacks look the card up by card_idx on each call,
        // so they follow later changes to its controls.
        RigCard* card = find_card(static_cast<int32_t>(number));
        if (card == nullptr) return -ENODEV;
        copy_text(ext->name, sizeof ext->name, card->name);
        copy_text(ext->longname, sizeof ext->longname, card->name);
        copy_text(ext->mixername, sizeof ext->mixername, card->name);
    }
    ext->version = SND_CTL_EXT_VERSION;
    ext->card_idx = static_cast<int>(number);
    copy_text(ext->id, sizeof ext->id, "KxRig");
    copy_text(ext->driver, sizeof ext->driver, "kx_control_rig");
    ext->poll_fd = -1;  // it never has events
    ext->callback = &callbacks;
    // On failure, the unique_ptr still owns ext and frees it.
    int error = snd_ctl_ext_create(ext.get(), name, mode);
    if (error < 0) return error;
    *handlep = ext->handle;
    ext.release();  // closing the handle deletes it (close_device)
    return 0;
}
SND_CTL_PLUGIN_SYMBOL(kx_control_rig);
}
