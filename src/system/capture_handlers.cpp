/*
 * Builds what the ALSA tab shows and handles its edits. The view lists the cards, picks the stored
 * card when it is listed, otherwise the first, and loads that card's controls. Edit handlers
 * choose the card by the same rule, so they act on the card on screen, then call the refresh. The
 * refresh closure runs only on the UI thread while the window exists, and it updates the shared
 * card-number cell before the window.
 */
#include "system/capture_handlers.h"

#include <algorithm>

namespace {

int32_t stored_alsa_card(SharedState& shared) {
    // A holder that died mid-edit cannot leave a half-written integer behind,
    // so a broken lock is read all the same.
    auto config = shared.config.lock();
    return config->alsa_card;
}

// Position of the stored card in the list, 0 when it is missing. With numbers [0, 2], card 2 gives
// 1 and card 5 gives 0. An empty list also gives 0, which the caller checks against the size.
int32_t shown_card_index(const std::vector<int32_t>& numbers, int32_t alsa_card) {
    auto found = std::find(numbers.begin(), numbers.end(), alsa_card);
    return found == numbers.end() ? 0 : static_cast<int32_t>(found - numbers.begin());
}

}  // namespace

// Each label counts every control with the same name, which is quadratic in the number of
// controls. "Capture" at index 0 and 1 become "Capture" and "Capture 2", while a name that appears
// once stays plain, whatever its index.
std::vector<std::string> capture_control_labels(const std::vector<MixerControl>& controls) {
    std::vector<std::string> labels;
    labels.reserve(controls.size());
    for (const MixerControl& control : controls) {
        auto same_name =
            std::count_if(controls.begin(), controls.end(),
                          [&](const MixerControl& c) { return c.name == control.name; });
        labels.push_back(same_name > 1 ? numbered_control_name({control.name, control.index})
                                       : control.name);
    }
    return labels;
}

CaptureControlsView read_capture_controls_view(MixerBackend& mixer, int32_t alsa_card) {
    CaptureControlsView view;
    for (const auto& card : list_alsa_cards(mixer)) {
        // Card 0 named "USB Audio" is labelled "USB Audio (hw:0)".
        view.card_labels.push_back(card.name + " (hw:" + std::to_string(card.number) + ")");
        view.card_numbers.push_back(card.number);
    }
    view.card_index = shown_card_index(view.card_numbers, alsa_card);
    auto position = static_cast<size_t>(view.card_index);
    // This guards the empty card list, where `card_index` 0 is past the end; the controls then
    // stay empty.
    if (position < view.card_numbers.size() && view.card_numbers[position] >= 0) {
        view.controls = list_capture_controls(mixer, view.card_numbers[position]);
    }
    view.control_labels = capture_control_labels(view.controls);
    return view;
}

// The same choice as read_capture_controls_view, taken from the same card_numbers list, so an edit
// reaches the card the tab shows.
int32_t current_capture_card(SharedState& shared, MixerBackend& mixer) {
    int32_t alsa_card = stored_alsa_card(shared);
    auto numbers = mixer.card_numbers();
    if (numbers.empty()) return -1;
    if (std::find(numbers.begin(), numbers.end(), alsa_card) != numbers.end()) return alsa_card;
    return numbers.front();
}

std::function<void()> make_refresh_capture_controls(std::thread::id ui_thread,
                                                    CaptureControlsWindow window,
                                                    CardNumbersCell card_numbers,
                                                    SharedStatePtr shared,
                                                    std::shared_ptr<MixerBackend> mixer) {
    // Captures copies of every argument, so the shared state and the backend live as long as the
    // closure.
    return [=] {
        if (std::this_thread::get_id() != ui_thread) return;
        CaptureControlsDisplay* display = window ? window() : nullptr;
        if (display == nullptr) return;
        CaptureControlsView view = read_capture_controls_view(*mixer, stored_alsa_card(*shared));
        // The cell is filled before the window is, so the card-choice handler maps positions with
        // the same numbers the list shows.
        if (card_numbers) *card_numbers = view.card_numbers;
        display->show_capture_controls(view);
    };
}

void on_capture_volume_edited(SharedState& shared, MixerBackend& mixer,
                              const std::function<void()>& refresh, const ControlId& control,
                              int volume) {
    int32_t card = current_capture_card(shared, mixer);
    // The result is dropped on purpose; the refresh then shows what the card holds.
    if (card >= 0) (void)step_capture_volume(mixer, card, control, volume);
    if (refresh) refresh();
}

void on_capture_mute_toggled(SharedState& shared, MixerBackend& mixer,
                             const std::function<void()>& refresh, const ControlId& control,
                             bool mute) {
    int32_t card = current_capture_card(shared, mixer);
    // Without a card, nothing is changed, but the refresh still runs.
    if (card >= 0) (void)set_capture_switch(mixer, card, control, mute);
    if (refresh) refresh();
}

void on_alsa_refresh(const std::function<void()>& refresh) {
    if (refresh) refresh();
}
