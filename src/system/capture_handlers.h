#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "state/shared_state.h"
#include "system/mixer.h"

// What the ALSA tab shows: one label "name (hw:N)" per card, the position of
// the shown card and that card's capture controls with the text each row shows.
struct CaptureControlsView {
    std::vector<std::string> card_labels;
    std::vector<int32_t> card_numbers;
    int32_t card_index = 0;
    std::vector<MixerControl> controls;
    std::vector<std::string> control_labels;  // one per control
};

// The card numbers in the order of the window's card list, shared by the
// refresh and the handler of the card choice. UI thread only.
using CardNumbersCell = std::shared_ptr<std::vector<int32_t>>;

// The window side of the refresh. The window adapter implements it with the
// `alsa_cards`, `alsa_card_index` and `capture_controls` properties.
class CaptureControlsDisplay {
  public:
    virtual ~CaptureControlsDisplay() = default;
    virtual void show_capture_controls(const CaptureControlsView& view) = 0;
};

// Gives the window while it exists, nothing once it is gone.
using CaptureControlsWindow = std::function<CaptureControlsDisplay*()>;

// The text of each control's row: its name, numbered ("Capture 2") where
// several controls of the list share that name.
std::vector<std::string> capture_control_labels(const std::vector<MixerControl>& controls);

// The shown card is the stored `alsa_card` when it is listed, else the first card.
CaptureControlsView read_capture_controls_view(MixerBackend& mixer, int32_t alsa_card);

// The card the on-screen controls edit: the card the refresh shows, or -1 when
// there is none.
int32_t current_capture_card(SharedState& shared, MixerBackend& mixer);

// Builds `refresh_capture_controls`: it fills the window and the card-number
// cell, and does nothing off the UI thread or when the window is gone.
std::function<void()> make_refresh_capture_controls(std::thread::id ui_thread,
                                                    CaptureControlsWindow window,
                                                    CardNumbersCell card_numbers,
                                                    SharedStatePtr shared,
                                                    std::shared_ptr<MixerBackend> mixer);

// Window callbacks of the ALSA tab. Failures of the sound card are not shown;
// the refresh afterwards shows what the card reports. The volume comes from
// "−" or "+" and moves the control by at least one raw step.
void on_capture_volume_edited(SharedState& shared, MixerBackend& mixer,
                              const std::function<void()>& refresh, const ControlId& control,
                              int volume);
void on_capture_mute_toggled(SharedState& shared, MixerBackend& mixer,
                             const std::function<void()>& refresh, const ControlId& control,
                             bool mute);
void on_alsa_refresh(const std::function<void()>& refresh);
