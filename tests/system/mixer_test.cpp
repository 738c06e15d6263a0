/*
 * Tests the percent mapping of mixer volumes, the listing and setting of capture controls through
 * an in-memory mixer, and the alsa-lib backend against a rig card. The same functions take either
 * mixer, so the fake tests pin down the rules (names, indices, muting, error texts) and the
 * alsa-lib tests check that real elements follow them: channel 0 gives the shown volume, every
 * channel is written, and playback-only and switch-only elements are not listed as controls.
 */
#include "system/mixer.h"

#include <gtest/gtest.h>

#include "alsa_control_rig.h"
#include "fake_mixer.h"
#include "system/alsa_mixer.h"

namespace {

// Defaults give a control without a switch at index 0; std::nullopt for the volume or switch_on
// makes that read fail.
FakeElement element(std::string name, VolumeRange range, std::optional<long> volume,
                    bool has_switch = false, std::optional<bool> switch_on = true,
                    uint32_t index = 0) {
    FakeElement e;
    e.name = std::move(name);
    e.index = index;
    e.range = range;
    e.volume = volume;
    e.has_switch = has_switch;
    e.switch_on = switch_on;
    return e;
}

}  // namespace

TEST(MixerPercent, MapsBetweenRawValuesAndPercent) {
    struct Case {
        VolumeRange range;
        long raw;
        uint8_t percent;
    };
    // percent = (raw - min) * 100 / (max - min), rounded half away from zero and held to 0..100:
    // 16 of 0..31 is 51.6, so 52, and -2300 of -4600..0 is 50. An empty range (5..5) or one with
    // min above max (9..3) gives 0.
    const Case listing[] = {
        {{0, 31}, 16, 52}, {{0, 31}, 0, 0},    {{0, 31}, 31, 100}, {{5, 5}, 5, 0},
        {{9, 3}, 4, 0},    {{0, 31}, 40, 100}, {{0, 31}, -3, 0},   {{-4600, 0}, -2300, 50},
        {{0, 200}, 1, 1},  {{0, 200}, 3, 2},  // 1.5 rounds away from zero
    };
    for (const auto& c : listing) {
        EXPECT_EQ(volume_percent(c.range, c.raw), c.percent)
            << c.range.min << ".." << c.range.max << " raw " << c.raw;
    }
    // raw = min + percent * (max - min) / 100, rounded the same way: 50 % of 31 is 15.5, so 16,
    // and of 0..3 is 1.5, so 2. The empty range 5..5 gives 5 even at 77 %.
    const Case setting[] = {
        {{0, 31}, 16, 50}, {{0, 31}, 0, 0},         {{0, 31}, 31, 100},
        {{5, 5}, 5, 77},   {{-4600, 0}, -2300, 50}, {{0, 3}, 2, 50},  // 1.5 -> 2
    };
    for (const auto& c : setting) {
        EXPECT_EQ(raw_volume(c.range, c.percent), c.raw)
            << c.range.min << ".." << c.range.max << " percent " << int(c.percent);
    }
}

// "−" and "+" ask for the shown percent ∓ 5. Every press must move the control
// until the end of its range, also where 5 % is less than one raw step.
TEST(MixerPercent, EveryPressMovesTheControlUntilTheEndOfItsRange) {
    // Ranges from one raw step up to 40, one of them signed; fewer than 41 presses must reach the
    // end, since every press moves at least one raw step.
    const VolumeRange ranges[] = {{0, 1}, {0, 3}, {0, 10}, {0, 31}, {-20, 20}};
    for (VolumeRange range : ranges) {
        for (int direction : {+1, -1}) {
            const long end = direction > 0 ? range.max : range.min;
            long raw = direction > 0 ? range.min : range.max;
            for (int press = 0; raw != end; ++press) {
                ASSERT_LT(press, 41) << range.min << ".." << range.max << " stuck at " << raw;
                // The request is the shown percent plus or minus 5, as the buttons send it.
                long next =
                    stepped_raw_volume(range, raw, volume_percent(range, raw) + 5 * direction);
                ASSERT_TRUE(direction > 0 ? next > raw : next < raw)
                    << range.min << ".." << range.max << " from " << raw << " by " << direction;
                raw = next;
            }
            // At the end of its range another press leaves the value there.
            EXPECT_EQ(stepped_raw_volume(range, end, volume_percent(range, end) + 5 * direction),
                      end)
                << range.min << ".." << range.max;
        }
    }
    // When the requested percent rounds back onto the current raw value, the result is one raw
    // step toward the request; otherwise the rounded value stands.
    EXPECT_EQ(stepped_raw_volume({0, 10}, 6, 55), 5);    // 5.5 rounds back to 6
    EXPECT_EQ(stepped_raw_volume({0, 3}, 1, 38), 2);     // 1.14 rounds back to 1
    EXPECT_EQ(stepped_raw_volume({0, 31}, 16, 57), 18);  // a whole 5 % where it moves
    // A request past the end is held at it, and an empty range stays at its one value.
    EXPECT_EQ(stepped_raw_volume({0, 31}, 31, 105), 31);
    EXPECT_EQ(stepped_raw_volume({4, 4}, 4, 5), 4);
}

TEST(MixerCards, UnreadableNamesBecomeKarteN) {
    // The second field is the card name, std::nullopt when it cannot be read; the third card's
    // name is not UTF-8, as in the rig below.
    FakeCard good{0, "USB Audio", "", {}};
    FakeCard missing{2, std::nullopt, "", {}};
    FakeCard broken{7, std::string("Bad\xC3\x28", 5), "", {}};
    FakeMixer mixer({good, missing, broken});
    // Both fall back to Karte and the card number, and each card keeps its place in the list.
    std::vector<SoundCard> expected = {{0, "USB Audio"}, {2, "Karte 2"}, {7, "Karte 7"}};
    EXPECT_EQ(list_alsa_cards(mixer), expected);
}

TEST(MixerControls, ListsEveryCaptureControlInMixerOrder) {
    FakeCard card{1, "Card", "", {}};
    card.elements = {
        element("Mic", {0, 31}, 16, true, false),                       // switch off: muted
        element("Line", {0, 31}, 31, true, true),                       // switch on
        element("Capture", {10, 10}, 10),                               // empty range
        element("Broken", {0, 100}, std::nullopt, true, std::nullopt),  // reads fail
    };
    FakeMixer mixer({card});
    // Fields are name, index, percent, has_switch and muted. A failed volume read shows 0 %, a
    // failed switch read shows not muted, and the order is the mixer's, not sorted by name.
    std::vector<MixerControl> expected = {
        {"Mic", 0, 52, true, true},
        {"Line", 0, 100, true, false},
        {"Capture", 0, 0, false, false},
        {"Broken", 0, 0, true, false},
    };
    EXPECT_EQ(list_capture_controls(mixer, 1), expected);
}

TEST(MixerControls, CardThatCannotBeOpenedListsNothing) {
    // A non-empty third field is the error the fake gives when the card is opened; such a card,
    // like the absent card 3, lists nothing.
    FakeCard card{0, "Card", "ALSA function 'snd_mixer_load' failed with error 'x (5)'", {}};
    card.elements = {element("Mic", {0, 31}, 16)};
    FakeMixer mixer({card});
    EXPECT_TRUE(list_capture_controls(mixer, 0).empty());
    EXPECT_TRUE(list_capture_controls(mixer, 3).empty());
}

TEST(MixerSetters, WriteTheControlOfThatNameAndIndexOnly) {
    FakeCard card{0, "Card", "", {}};
    card.elements = {element("Mic", {0, 31}, 0, true), element("Mic", {0, 31}, 0, true, true, 1),
                     element("Zero", {4, 4}, 4)};
    FakeMixer mixer({card});

    // An omitted index means 0. Writes reach only the named index: 50 % is raw 16 on the second
    // Mic, mute true writes switch 0 on the first, and the empty range 4..4 takes 4 for 80 %.
    EXPECT_TRUE(set_capture_volume(mixer, 0, {"Mic", 1}, 50).ok());
    EXPECT_TRUE(set_capture_switch(mixer, 0, {"Mic"}, true).ok());
    EXPECT_TRUE(set_capture_volume(mixer, 0, {"Zero"}, 80).ok());

    std::vector<FakeWrite> expected = {
        {0, "Mic", "volume", 16, 1}, {0, "Mic", "switch", 0, 0}, {0, "Zero", "volume", 4, 0}};
    EXPECT_EQ(mixer.writes(), expected);
    auto listed = list_capture_controls(mixer, 0);
    // Reading back shows the writes: the first Mic is muted at 0 %, the second unmuted at 52 %.
    EXPECT_EQ(listed[0], (MixerControl{"Mic", 0, 0, true, true}));
    EXPECT_EQ(listed[1], (MixerControl{"Mic", 1, 52, true, false}));
}

TEST(MixerSetters, ReportTheirFailures) {
    FakeCard card{0, "Card", "", {}};
    card.elements = {element("Mic", {0, 31}, 0, false), element("Line", {0, 31}, 0, true)};
    card.elements[1].set_error = "ALSA function 'snd_mixer_selem_set_capture_switch_all' failed";
    FakeCard closed{1, "Closed", "ALSA function 'snd_mixer_attach' failed with error 'y (2)'", {}};
    FakeMixer mixer({card, closed});

    struct Case {
        Status outcome;
        std::string text;
    };
    // Names match case-sensitively, an index without a control is named by its label (index 1 as
    // Mic 2), a control without a switch cannot mute, and errors from the element or from opening
    // the card come back as their own text.
    const Case cases[] = {
        {set_capture_volume(mixer, 0, {"mic"}, 10), "Regler 'mic' nicht gefunden"},
        {set_capture_switch(mixer, 0, {"Nope"}, false), "Regler 'Nope' nicht gefunden"},
        {step_capture_volume(mixer, 0, {"Mic", 1}, 10), "Regler 'Mic 2' nicht gefunden"},
        {set_capture_switch(mixer, 0, {"Mic"}, true), "kein Aufnahme-Schalter"},
        {set_capture_switch(mixer, 0, {"Line"}, true),
         "ALSA function 'snd_mixer_selem_set_capture_switch_all' failed"},
        {set_capture_volume(mixer, 1, {"Mic"}, 10),
         "ALSA function 'snd_mixer_attach' failed with error 'y (2)'"},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.outcome.ok()) << c.text;
        EXPECT_EQ(c.outcome.error().text, c.text);
    }
}

TEST(MixerErrors, AlsaFailuresNameTheFunctionAndTheErrorNumber) {
    // The errno is given negative, as ALSA returns it; the text is the system message for its
    // positive value followed by the number, and a number without a message reads Unknown errno.
    EXPECT_EQ(mixer_error_text("snd_mixer_load", -19),
              "ALSA function 'snd_mixer_load' failed with error 'No such device (19)'");
    EXPECT_EQ(mixer_error_text("snd_mixer_open", -500000),
              "ALSA function 'snd_mixer_open' failed with error 'Unknown errno (500000)'");
}

TEST(AlsaMixer, AMissingCardFailsToOpenWithTheAttachError) {
    // The real alsa-lib backend on card 97, which the test expects to be absent: opening fails at
    // attach, listing gives nothing, and a setter returns the same open error.
    AlsaMixerBackend alsa;
    auto open = alsa.open_mixer(97);
    ASSERT_FALSE(open.ok());
    EXPECT_EQ(open.error().text.rfind("ALSA function 'snd_mixer_attach' failed with error '", 0),
              0u)
        << open.error().text;
    EXPECT_TRUE(list_capture_controls(alsa, 97).empty());
    EXPECT_EQ(set_capture_volume(alsa, 97, {"Mic"}, 10).error().text, open.error().text);
}

namespace {

// A board's controls as its driver names them: a playback pair, two capture
// converters (the second with one switch for both channels), a line input of
// -20..20, a boost of four steps, a switch without a volume and a name that is
// not UTF-8.
RigCard rig_board() {
    // Each control is name, index, whether it is a switch, min, max and one value per channel.
    RigCard card{0, "Rig Board", {}};
    card.controls = {
        {"Master Playback Volume", 0, false, 0, 87, {40, 40}},
        {"Master Playback Switch", 0, true, 0, 1, {1, 1}},
        {"Capture Volume", 0, false, 0, 31, {16, 20}},
        {"Capture Switch", 0, true, 0, 1, {1, 1}},
        {"Capture Volume", 1, false, 0, 31, {31, 31}},
        {"Capture Switch", 1, true, 0, 1, {0}},
        {"Line Capture Volume", 0, false, -20, 20, {0}},
        {"Mic Boost Capture Volume", 0, false, 0, 3, {1}},
        {"Digital Capture Switch", 0, true, 0, 1, {1}},
        {std::string("Bad\xC3\x28 Capture Volume"), 0, false, 0, 10, {5}},
    };
    return card;
}

}  // namespace

TEST(AlsaMixer, ListsTheCaptureVolumesAlsaLibFindsOnTheCard) {
    AlsaControlRig rig({rig_board()});
    auto mixer = rig.mixer();
    // Channel 0 gives the volume; playback-only, switch-only and non-UTF-8
    // elements do not count.
    std::vector<MixerControl> expected = {
        {"Line", 0, 50, false, false},
        {"Mic Boost", 0, 33, false, false},
        {"Capture", 0, 52, true, false},
        {"Capture", 1, 100, true, true},
    };
    EXPECT_EQ(list_capture_controls(*mixer, 0), expected);
    EXPECT_TRUE(list_capture_controls(*mixer, 4).empty());
    // Card 4 is not in the rig, so attach fails with errno 19.
    EXPECT_EQ(mixer->open_mixer(4).error().text,
              "ALSA function 'snd_mixer_attach' failed with error 'No such device (19)'");
}

TEST(AlsaMixer, SettersWriteEveryChannelOfTheNamedElementOnly) {
    AlsaControlRig rig({rig_board()});
    auto mixer = rig.mixer();
    using Values = std::vector<long>;

    // 50 % is raw 16, written to both channels of Capture 1, while Capture 0 keeps 16 and 20.
    ASSERT_TRUE(set_capture_volume(*mixer, 0, {"Capture", 1}, 50).ok());
    EXPECT_EQ(rig.values(0, "Capture Volume", 1), (Values{16, 16}));
    // Unmuting sets the single shared switch of Capture 1 to 1; muting Capture 0 below turns both
    // its switch channels to 0.
    ASSERT_TRUE(set_capture_switch(*mixer, 0, {"Capture", 1}, false).ok());
    EXPECT_EQ(rig.values(0, "Capture Switch", 1), (Values{1}));
    ASSERT_TRUE(set_capture_switch(*mixer, 0, {"Capture"}, true).ok());
    EXPECT_EQ(rig.values(0, "Capture Switch", 0), (Values{0, 0}));
    EXPECT_EQ(rig.values(0, "Capture Volume", 0), (Values{16, 20}));
    // 25 % of -20..20 is -20 + 10 = -10.
    ASSERT_TRUE(set_capture_volume(*mixer, 0, {"Line"}, 25).ok());
    EXPECT_EQ(rig.values(0, "Line Capture Volume"), (Values{-10}));
    // From 33 % (raw 1) a request of 28 % rounds back to raw 1, so it steps down to 0.
    ASSERT_TRUE(step_capture_volume(*mixer, 0, {"Mic Boost"}, 33 - 5).ok());
    EXPECT_EQ(rig.values(0, "Mic Boost Capture Volume"), (Values{0}));
    // The playback volume stays at 40 in both channels.
    EXPECT_EQ(rig.values(0, "Master Playback Volume"), (Values{40, 40}));

    struct Case {
        Status outcome;
        std::string text;
    };
    // A volume without a switch cannot mute, switch-only and playback-only elements are not found
    // as controls, and index 2 is reported by its label Capture 3.
    const Case cases[] = {
        {set_capture_switch(*mixer, 0, {"Line"}, true), "kein Aufnahme-Schalter"},
        {set_capture_switch(*mixer, 0, {"Digital"}, true), "Regler 'Digital' nicht gefunden"},
        {set_capture_volume(*mixer, 0, {"Master"}, 5), "Regler 'Master' nicht gefunden"},
        {set_capture_volume(*mixer, 0, {"Capture", 2}, 5), "Regler 'Capture 3' nicht gefunden"},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.outcome.ok()) << c.text;
        EXPECT_EQ(c.outcome.error().text, c.text);
    }
}

TEST(AlsaMixer, AWriteTheCardRefusesNamesTheAlsaFunction) {
    RigCard board = rig_board();
    for (RigControl& control : board.controls) {
        // Gives index 0 of Capture Volume and Capture Switch the write error -5; the other capture
        // names do not start with Capture, so they stay writable.
        if (control.name.rfind("Capture ", 0) == 0 && control.index == 0) control.write_error = -5;
    }
    AlsaControlRig rig({board});
    auto mixer = rig.mixer();
    // The error names the _all setter that failed and the system text for errno 5.
    EXPECT_EQ(set_capture_volume(*mixer, 0, {"Capture"}, 10).error().text,
              "ALSA function 'snd_mixer_selem_set_capture_volume_all' failed with error "
              "'Input/output error (5)'");
    EXPECT_EQ(set_capture_switch(*mixer, 0, {"Capture"}, true).error().text,
              "ALSA function 'snd_mixer_selem_set_capture_switch_all' failed with error "
              "'Input/output error (5)'");
    // Index 1 has no write error, so it can still be set.
    EXPECT_TRUE(set_capture_volume(*mixer, 0, {"Capture", 1}, 10).ok());
}
