/*
 * Tests the capture screen's refresh and its edit handlers against an in-memory mixer, with a
 * display that records every view it is given. Screen builds the refresh from shared state, the
 * fake mixer and a display getter, so each test can call the refresh or a handler and then read
 * the last view, the card numbers and the writes the mixer saw. The handlers end by calling the
 * refresh, which is why the count of shown views rises by one per handler call.
 */
#include "system/capture_handlers.h"

#include <gtest/gtest.h>

#include <thread>

#include "fake_mixer.h"

namespace {

// Keeps the views in call order, so last() and the number of shown views can be checked.
class RecordingDisplay : public CaptureControlsDisplay {
  public:
    void show_capture_controls(const CaptureControlsView& view) override { shown.push_back(view); }
    std::vector<CaptureControlsView> shown;
};

// A 0..31 control with a switch; the volume is the raw value, so 16 shows as 52 %.
FakeElement switched_element(std::string name, uint32_t index, long volume) {
    FakeElement element;
    element.name = std::move(name);
    element.index = index;
    element.range = {0, 31};
    element.volume = volume;
    element.has_switch = true;
    return element;
}

// The empty text in third place is the card's open error, so this card opens.
FakeCard card_with_mic(int32_t number, std::string name, long volume = 0) {
    return FakeCard{number, std::move(name), "", {switched_element("Mic", 0, volume)}};
}

struct Screen {
    // The refresh remembers the constructing thread and reaches the display only through the
    // lambda, which captures this. Screen must therefore stay where it is built, and setting
    // window_alive to false makes the getter give null.
    explicit Screen(std::vector<FakeCard> cards, int32_t alsa_card) {
        Config config;
        config.alsa_card = alsa_card;
        shared = std::make_shared<SharedState>("/nonexistent/kestrolux.json", config,
                                               std::vector<std::string>{});
        mixer = std::make_shared<FakeMixer>(std::move(cards));
        refresh = make_refresh_capture_controls(
            std::this_thread::get_id(), [this] { return window_alive ? &display : nullptr; },
            card_numbers, shared, mixer);
    }
    const CaptureControlsView& last() const { return display.shown.back(); }

    SharedStatePtr shared;
    std::shared_ptr<FakeMixer> mixer;
    // Filled by the refresh with the card numbers in the order of card_labels, so a list index
    // maps back to a card.
    CardNumbersCell card_numbers = std::make_shared<std::vector<int32_t>>();
    RecordingDisplay display;
    bool window_alive = true;
    std::function<void()> refresh;
};

}  // namespace

TEST(CaptureRefresh, WithoutSoundCardsShowsNothingAndEditsTouchNothing) {
    Screen screen({}, -1);
    screen.refresh();
    ASSERT_EQ(screen.display.shown.size(), 1u);
    EXPECT_TRUE(screen.last().card_labels.empty());
    EXPECT_EQ(screen.last().card_index, 0);
    EXPECT_TRUE(screen.last().controls.empty());

    // Neither handler finds a card to write to, and no error reaches the test.
    on_capture_volume_edited(*screen.shared, *screen.mixer, screen.refresh, {"Mic"}, 40);
    on_capture_mute_toggled(*screen.shared, *screen.mixer, screen.refresh, {"Mic"}, true);
    EXPECT_TRUE(screen.mixer->writes().empty());
    EXPECT_EQ(screen.display.shown.size(), 3u);  // each handler refreshed
    // With no card available the current card is -1.
    EXPECT_EQ(current_capture_card(*screen.shared, *screen.mixer), -1);
}

TEST(CaptureRefresh, ShowsTheStoredCardAndFillsTheCardNumbers) {
    Screen screen({card_with_mic(0, "Onboard"), card_with_mic(2, "USB", 16)}, 2);
    screen.refresh();
    const auto& view = screen.last();
    // Labels carry the hw: card number, and the stored card 2 is the second entry, hence
    // card_index 1.
    EXPECT_EQ(view.card_labels, (std::vector<std::string>{"Onboard (hw:0)", "USB (hw:2)"}));
    EXPECT_EQ(view.card_index, 1);
    // Raw 16 of 0..31 is 51.6 %, shown as 52.
    EXPECT_EQ(view.controls, (std::vector<MixerControl>{{"Mic", 0, 52, true, false}}));
    EXPECT_EQ(view.control_labels, (std::vector<std::string>{"Mic"}));
    EXPECT_EQ(*screen.card_numbers, (std::vector<int32_t>{0, 2}));
}

TEST(CaptureRefresh, DoesNothingOffTheUiThreadOrWithoutWindow) {
    Screen screen({card_with_mic(0, "Onboard")}, -1);
    // The refresh was built on the test thread; called from another thread it shows nothing and
    // leaves the card numbers empty.
    std::thread([&] { screen.refresh(); }).join();
    // With the getter giving null the refresh also stops before touching the display.
    screen.window_alive = false;
    screen.refresh();
    EXPECT_TRUE(screen.display.shown.empty());
    EXPECT_TRUE(screen.card_numbers->empty());
}

TEST(CaptureHandlers, EditTheShownCardAndShowWhatTheCardReports) {
    // The stored card 5 is gone: the first card is shown, so it is the one edited.
    Screen screen({card_with_mic(0, "Onboard"), card_with_mic(1, "USB")}, 5);
    struct Case {
        int volume;
        long raw;
        uint8_t shown_percent;
    };
    // 50 % of 31 is 15.5, rounded to raw 16, which reads back as 52; 150 is held at the top, 31,
    // and -5 at the bottom, 0.
    const Case cases[] = {{50, 16, 52}, {150, 31, 100}, {-5, 0, 0}};
    for (const auto& c : cases) {
        on_capture_volume_edited(*screen.shared, *screen.mixer, screen.refresh, {"Mic"}, c.volume);
        EXPECT_EQ(screen.mixer->writes().back(), (FakeWrite{0, "Mic", "volume", c.raw}));
        EXPECT_EQ(screen.last().card_index, 0);
        EXPECT_EQ(screen.last().controls.at(0).volume, c.shown_percent);
    }
    on_capture_mute_toggled(*screen.shared, *screen.mixer, screen.refresh, {"Mic"}, true);
    // Muting writes the capture switch off, value 0.
    EXPECT_EQ(screen.mixer->writes().back(), (FakeWrite{0, "Mic", "switch", 0}));
    EXPECT_TRUE(screen.last().controls.at(0).mute);
    EXPECT_EQ(screen.shared->config.copy().alsa_card, 5);  // the choice is not rewritten
}

TEST(CaptureHandlers, FailuresAreDroppedAndTheRefreshStillRuns) {
    Screen screen({card_with_mic(3, "USB")}, 3);
    // An unknown name and an index with no control fail inside the handlers; nothing is written,
    // yet the three calls still give three views.
    on_capture_volume_edited(*screen.shared, *screen.mixer, screen.refresh, {"Nope"}, 10);
    on_capture_mute_toggled(*screen.shared, *screen.mixer, screen.refresh, {"Mic", 1}, true);
    on_alsa_refresh(screen.refresh);
    EXPECT_TRUE(screen.mixer->writes().empty());
    EXPECT_EQ(screen.display.shown.size(), 3u);
    EXPECT_EQ(screen.last().controls, (std::vector<MixerControl>{{"Mic", 0, 0, true, false}}));
}

TEST(CaptureHandlers, ControlsOfTheSameNameAreEditedAndLabelledApart) {
    // "Boost" is alone with its name, so it needs no number.
    FakeCard card{0,
                  "USB",
                  "",
                  {switched_element("Capture", 0, 31), switched_element("Capture", 1, 0),
                   switched_element("Boost", 3, 0)}};
    Screen screen({card}, 0);
    screen.refresh();
    // Only a repeated name gets a number, counted from 1, so index 1 is labelled Capture 2.
    EXPECT_EQ(screen.last().control_labels,
              (std::vector<std::string>{"Capture", "Capture 2", "Boost"}));

    // "+" on the second row raises the second converter; the first keeps its value.
    on_capture_volume_edited(*screen.shared, *screen.mixer, screen.refresh, {"Capture", 1}, 5);
    on_capture_mute_toggled(*screen.shared, *screen.mixer, screen.refresh, {"Capture", 1}, true);
    // The fifth field of a write is the element index, here 1 for the second Capture.
    std::vector<FakeWrite> expected = {{0, "Capture", "volume", 2, 1},
                                       {0, "Capture", "switch", 0, 1}};
    EXPECT_EQ(screen.mixer->writes(), expected);
    const auto& shown = screen.last().controls;
    EXPECT_EQ(shown.at(0), (MixerControl{"Capture", 0, 100, true, false}));
    EXPECT_EQ(shown.at(1), (MixerControl{"Capture", 1, 6, true, true}));
}

TEST(CaptureHandlers, APressOnACoarseControlMovesItOneRawStep) {
    FakeCard card = card_with_mic(0, "USB", 1);
    card.elements[0].name = "Boost";
    card.elements[0].range = {0, 3};
    Screen screen({card}, 0);
    screen.refresh();
    // Raw 1 of 0..3 is 33 %. Each request below rounds back onto the current raw value (38 % gives
    // 1.14, 62 % gives 1.86, 28 % gives 0.84), so the handler moves one raw step toward the
    // request.
    EXPECT_EQ(screen.last().controls.at(0).volume, 33);
    on_capture_volume_edited(*screen.shared, *screen.mixer, screen.refresh, {"Boost"}, 33 + 5);
    EXPECT_EQ(screen.last().controls.at(0).volume, 67);
    on_capture_volume_edited(*screen.shared, *screen.mixer, screen.refresh, {"Boost"}, 67 - 5);
    on_capture_volume_edited(*screen.shared, *screen.mixer, screen.refresh, {"Boost"}, 33 - 5);
    EXPECT_EQ(screen.last().controls.at(0).volume, 0);
    // At raw 0 the request can go no lower, so the write repeats 0.
    on_capture_volume_edited(*screen.shared, *screen.mixer, screen.refresh, {"Boost"}, 0 - 5);
    std::vector<long> raws;
    for (const FakeWrite& write : screen.mixer->writes()) raws.push_back(write.value);
    EXPECT_EQ(raws, (std::vector<long>{2, 1, 0, 0}));
}
