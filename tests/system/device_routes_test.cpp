/*
 * Drives the HTTP routes for sound cards, inputs and power through a test server, with hand-built
 * requests and exact checks of status and body text. Sound cards come from an in-memory mixer
 * installed for a test's lifetime, from an alsa-lib rig, or from the machine itself; sudo and
 * systemctl are replaced by stubs that record their calls and exit with a chosen status. Error
 * answers are also looked up in the shared log, where they appear behind a [web] prefix. JSON
 * bodies are compared as text, so key order matters: the expected texts list keys alphabetically.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "alsa_control_rig.h"
#include "core/log_ring.h"
#include "fake_mixer.h"
#include "http_probe.h"
#include "mixer_override.h"
#include "path_stubs.h"
#include "server_fixture.h"

namespace {

// Exact match against whole log lines; a prefix or substring does not count.
bool log_has(const std::string& line) {
    for (const auto& entry : log_snapshot()) {
        if (entry.line == line) return true;
    }
    return false;
}

// Both helpers send one request text to the server's port and return its status, headers and body.
ProbeAnswer post(ServerFixture& server, const std::string& target, const std::string& body) {
    return send_raw(server.port(), request_text("POST", target, body));
}

ProbeAnswer get(ServerFixture& server, const std::string& target) {
    return send_raw(server.port(), request_text("GET", target));
}

// Raw 16 of 0..31, listed as 52 %.
FakeElement capture_element(std::string name, bool has_switch) {
    FakeElement element;
    element.name = std::move(name);
    element.range = {0, 31};
    element.volume = 16;
    element.has_switch = has_switch;
    return element;
}

// Installs a sound system in memory for the lifetime of the object.
class FakeSoundSystem {
  public:
    // The backend is global, so while this object lives every route that reaches a mixer sees
    // these cards; the destructor installs null again so the cards do not carry over into later
    // tests.
    explicit FakeSoundSystem(std::vector<FakeCard> cards)
        : mixer(std::make_shared<FakeMixer>(std::move(cards))) {
        install_mixer_backend(mixer);
    }
    ~FakeSoundSystem() { install_mixer_backend(nullptr); }
    std::shared_ptr<FakeMixer> mixer;
};

// Card number 1 with Mic, which has a capture switch, and Line, which has none, so muting Line
// fails.
FakeCard usb_card() {
    FakeCard card{1, "USB Audio", "", {}};
    card.elements = {capture_element("Mic", true), capture_element("Line", false)};
    return card;
}

const std::string kOk = R"({"ok":true})";

}  // namespace

TEST(AlsaRoutes, WithoutASoundCardThereIsNothingToShowOrSet) {
    ServerFixture server;  // the real sound system: this machine has no card
    ProbeAnswer alsa = get(server, "/api/alsa");
    EXPECT_EQ(alsa.status, 200);
    EXPECT_EQ(alsa.header("Content-Type"), "application/json");
    EXPECT_EQ(alsa.body, R"({"cards":[],"controls":[],"selected":-1})");

    // The body is well formed, yet without a card the set route answers 400.
    ProbeAnswer set = post(server, "/api/alsa/set", R"({"control":"Mic","volume":5})");
    EXPECT_EQ(set.status, 400);
    EXPECT_EQ(set.body, R"({"error":"keine ALSA-Karte","ok":false})");
}

TEST(AlsaRoutes, ListsTheCardsAndTheSelectedCardsControls) {
    FakeSoundSystem sound(
        {FakeCard{0, "Onboard", "", {capture_element("Capture", false)}}, usb_card()});
    struct Case {
        int32_t alsa_card;
        std::string controls;
        int32_t selected;
    };
    const std::string usb_controls =
        R"([{"has_switch":true,"index":0,"muted":false,"name":"Mic","volume":52},)"
        R"({"has_switch":false,"index":0,"muted":false,"name":"Line","volume":52}])";
    // A stored -1 selects the first listed card, card 0; a stored number is kept as selected even
    // when no card has it, and then no controls are listed.
    const Case cases[] = {
        {-1, R"([{"has_switch":false,"index":0,"muted":false,"name":"Capture","volume":52}])", 0},
        {1, usb_controls, 1},
        {5, "[]", 5},  // a stored card that has gone stays selected and lists nothing
    };
    for (const auto& c : cases) {
        Config config = ServerFixture::default_test_config();
        config.alsa_card = c.alsa_card;
        ServerFixture server(config);
        ProbeAnswer alsa = get(server, "/api/alsa");
        EXPECT_EQ(alsa.body,
                  R"({"cards":[{"index":0,"name":"Onboard"},{"index":1,"name":"USB Audio"}],)"
                  R"("controls":)" +
                      c.controls + R"(,"selected":)" + std::to_string(c.selected) + "}");
    }
}

TEST(AlsaRoutes, SetChecksItsBodyInOrderAndSetsWhatItCan) {
    FakeSoundSystem sound({usb_card()});
    Config config = ServerFixture::default_test_config();
    config.alsa_card = 1;
    ServerFixture server(config);
    struct Case {
        std::string body;
        int status;
        std::string answer;
        std::vector<FakeWrite> writes;
    };
    // Cases run in order against one server. A volume above 100 is held at raw 31, 50 % rounds to
    // raw 16, and muted true writes the switch off after the volume. A negative or fractional
    // volume, or a muted that is not a boolean, is skipped with no write and still answers ok. A
    // missing or non-string control, a body that is not an object, or a negative, fractional,
    // string or too large index (2^32 is refused) answers 400; an unknown control or a missing
    // switch answers 500 with the mixer's text, naming index 1 by its label Mic 2.
    const Case cases[] = {
        {R"({"control":"Mic","volume":150})", 200, kOk, {{1, "Mic", "volume", 31}}},
        {R"({"control":"Mic","volume":50,"muted":true})",
         200,
         kOk,
         {{1, "Mic", "volume", 16}, {1, "Mic", "switch", 0}}},
        {R"({"control":"Mic","volume":-5})", 200, kOk, {}},
        {R"({"control":"Mic","volume":12.5,"muted":"yes"})", 200, kOk, {}},
        {R"({"control":"Mic"})", 200, kOk, {}},
        {R"({"volume":5})", 400, R"({"error":"control fehlt","ok":false})", {}},
        {R"({"control":7,"volume":5})", 400, R"({"error":"control fehlt","ok":false})", {}},
        {R"(["Mic"])", 400, R"({"error":"control fehlt","ok":false})", {}},
        {R"({"control":"Mic","index":0,"volume":0})", 200, kOk, {{1, "Mic", "volume", 0}}},
        {R"({"control":"Mic","index":1,"volume":5})",
         500,
         R"({"error":"ALSA Lautstärke: Regler 'Mic 2' nicht gefunden","ok":false})",
         {}},
        {R"({"control":"Mic","index":-1,"volume":5})",
         400,
         R"({"error":"index ungültig","ok":false})",
         {}},
        {R"({"control":"Mic","index":"1","muted":true})",
         400,
         R"({"error":"index ungültig","ok":false})",
         {}},
        {R"({"control":"Mic","index":0.5,"volume":5})",
         400,
         R"({"error":"index ungültig","ok":false})",
         {}},
        {R"({"control":"Mic","index":4294967296,"volume":5})",
         400,
         R"({"error":"index ungültig","ok":false})",
         {}},
        {R"({"control":"Gain","volume":5})",
         500,
         R"({"error":"ALSA Lautstärke: Regler 'Gain' nicht gefunden","ok":false})",
         {}},
        {R"({"control":"Line","muted":false})",
         500,
         R"({"error":"ALSA Mute: kein Aufnahme-Schalter","ok":false})",
         {}},
    };
    // Counts the mixer's writes seen so far, so each case compares only the writes it caused.
    size_t writes_before = 0;
    for (const auto& c : cases) {
        ProbeAnswer answer = post(server, "/api/alsa/set", c.body);
        EXPECT_EQ(answer.status, c.status) << c.body;
        EXPECT_EQ(answer.body, c.answer) << c.body;
        auto writes = sound.mixer->writes();
        std::vector<FakeWrite> new_writes(writes.begin() + writes_before, writes.end());
        EXPECT_EQ(new_writes, c.writes) << c.body;
        writes_before = writes.size();
    }
    // The 500 answers land in the log too, as the error text behind [web].
    EXPECT_TRUE(log_has("[web] ALSA Lautstärke: Regler 'Gain' nicht gefunden"));
    EXPECT_TRUE(log_has("[web] ALSA Mute: kein Aufnahme-Schalter"));

    // A cut-off body answers 400 with the JSON parser's message, which names line and column.
    ProbeAnswer broken = post(server, "/api/alsa/set", R"({"control":)");
    EXPECT_EQ(broken.status, 400);
    EXPECT_NE(broken.body.find(" at line 1 column "), std::string::npos) << broken.body;
}

TEST(AlsaRoutes, TwoControlsOfOneNameAreListedAndSetApart) {
    // A card with two capture converters, read and written by alsa-lib.
    AlsaControlRig rig({dual_capture_card()});
    // While use lives, the rig's alsa-lib mixer replaces the backend, so the server reads the
    // rig's controls.
    MixerOverride use(rig.mixer());
    ServerFixture server;

    EXPECT_EQ(get(server, "/api/alsa").body,
              R"({"cards":[{"index":0,"name":"Dual ADC"}],"controls":[)"
              R"({"has_switch":true,"index":0,"muted":false,"name":"Capture","volume":52},)"
              R"({"has_switch":true,"index":1,"muted":false,"name":"Capture","volume":0}],)"
              R"("selected":0})");
    EXPECT_EQ(post(server, "/api/alsa/set", R"({"control":"Capture","index":1,"volume":100})").body,
              kOk);
    EXPECT_EQ(post(server, "/api/alsa/set", R"({"control":"Capture","index":1,"muted":true})").body,
              kOk);
    // Each control here has two channel values and setting writes both: 100 % is raw 31 and muted
    // is switch value 0, while index 0 keeps 16 and its switch 1.
    EXPECT_EQ(rig.values(0, "Capture Volume", 1), (std::vector<long>{31, 31}));
    EXPECT_EQ(rig.values(0, "Capture Switch", 1), (std::vector<long>{0, 0}));
    EXPECT_EQ(rig.values(0, "Capture Volume", 0), (std::vector<long>{16, 16}));
    EXPECT_EQ(rig.values(0, "Capture Switch", 0), (std::vector<long>{1, 1}));

    // A client that sends the name alone sets the first of that name.
    EXPECT_EQ(post(server, "/api/alsa/set", R"({"control":"Capture","volume":0})").body, kOk);
    EXPECT_EQ(rig.values(0, "Capture Volume", 0), (std::vector<long>{0, 0}));
    EXPECT_EQ(rig.values(0, "Capture Volume", 1), (std::vector<long>{31, 31}));
}

TEST(AlsaRoutes, CardChoiceIsStoredAndWrittenWithoutANewGeneration) {
    ServerFixture server;
    struct Case {
        std::string body;
        int32_t stored;
    };
    // Whole numbers are stored as received, -3 included; a string, a fraction, a missing key or a
    // body that is not an object stores -1 and still answers ok. The large numbers follow a 32-bit
    // wrap: 2^32+1 keeps its low bits, 1, and 2^64-1 reads as -1.
    const Case cases[] = {
        {R"({"card":2})", 2},
        {R"({"card":"1"})", -1},
        {R"({"card":1.5})", -1},
        {R"({"card":-3})", -3},
        {R"({"card":4294967297})", 1},
        {R"({"card":18446744073709551615})", -1},
        {R"({})", -1},
        {R"([2])", -1},
        {R"({"card":0})", 0},
    };
    for (const auto& c : cases) {
        ProbeAnswer answer = post(server, "/api/alsa/card", c.body);
        EXPECT_EQ(answer.status, 200) << c.body;
        EXPECT_EQ(answer.body, kOk) << c.body;
        EXPECT_EQ(server.stored_config().alsa_card, c.stored) << c.body;
        // The file on disk is checked as well as the live config, so the write has happened by the
        // time the answer arrives.
        auto file = nlohmann::json::parse(server.config_file_text());
        EXPECT_EQ(file["alsa_card"], c.stored) << c.body;
    }
    EXPECT_EQ(server.shared().config_generation.load(), 0u);
    // A body that is not JSON at all is the one card request answered with 400.
    EXPECT_EQ(post(server, "/api/alsa/card", "card=1").status, 400);
}

TEST(AlsaRoutes, AFailedWriteOfTheCardChoiceIsReported) {
    TempDir dir;
    // The file lies below an entry named missing in the temp directory; the test expects the write
    // there to fail.
    std::string path = dir.file("missing") + "/kestrolux.json";
    ServerFixture server(ServerFixture::default_test_config(), {}, path);
    ProbeAnswer answer = post(server, "/api/alsa/card", R"({"card":3})");
    EXPECT_EQ(answer.status, 500);
    EXPECT_NE(answer.body.find("Config speichern fehlgeschlagen: "), std::string::npos)
        << answer.body;
    EXPECT_EQ(server.stored_config().alsa_card, 3);  // live for this run
    // The log line is matched only as a prefix: the fixed text and the path in brackets, with the
    // rest left unchecked.
    bool logged = false;
    for (const auto& entry : log_snapshot()) {
        logged |=
            entry.line.rfind("[web] Config speichern fehlgeschlagen (" + path + "): ", 0) == 0;
    }
    EXPECT_TRUE(logged);
}

TEST(InputRoutes, PushedStatesLightTheLamps) {
    ServerFixture server;
    // Mask 5 sets bits 0 and 2 and marks the inputs valid, which the status route then reports.
    EXPECT_EQ(post(server, "/api/inputs", R"({"mask":5})").body, kOk);
    EXPECT_EQ(server.shared().input_mask.load(), 5u);
    EXPECT_TRUE(server.shared().inputs_valid.load());
    auto status = nlohmann::json::parse(get(server, "/api/status").body);
    EXPECT_EQ(status["inputs"], 5);

    // A single index update adds to the mask: 5 becomes 7.
    EXPECT_EQ(post(server, "/api/inputs", R"({"index":33,"active":true})").body, kOk);
    EXPECT_EQ(server.shared().input_mask.load(), 7u);

    // A body with none of the known keys, and a body that is not JSON, both answer 400 and leave
    // the mask at 7.
    ProbeAnswer unknown = post(server, "/api/inputs", R"({"lamps":[true]})");
    EXPECT_EQ(unknown.status, 400);
    EXPECT_EQ(unknown.body, R"({"error":"erwartet inputs[], mask oder index+active","ok":false})");
    ProbeAnswer broken = post(server, "/api/inputs", "{mask:5}");
    EXPECT_EQ(broken.status, 400);
    EXPECT_EQ(server.shared().input_mask.load(), 7u);
}

TEST(PowerRoutes, RebootAndPowerOffAnswerWhatTheCommandsDid) {
    ServerFixture server;
    {
        PathStubs stubs;
        // The recorder stands in for sudo, records its arguments and exits 0, so both routes
        // answer ok.
        stubs.add_recorder("sudo", 0);
        EXPECT_EQ(post(server, "/api/reboot", "").body, kOk);
        EXPECT_EQ(post(server, "/api/poweroff", "").body, kOk);
        EXPECT_EQ(stubs.calls(), "sudo -n systemctl reboot\nsudo -n systemctl poweroff\n");
    }
    {
        PathStubs stubs;
        // With sudo exiting 1, the error text names systemctl and its exit status 3, not sudo's 1.
        stubs.add_recorder("sudo", 1);
        stubs.add_recorder("systemctl", 3);
        ProbeAnswer reboot = post(server, "/api/reboot", "");
        EXPECT_EQ(reboot.status, 500);
        EXPECT_EQ(reboot.body,
                  R"({"error":"Neustart: systemctl reboot: exit status: 3","ok":false})");
        ProbeAnswer poweroff = post(server, "/api/poweroff", "");
        EXPECT_EQ(poweroff.status, 500);
        EXPECT_EQ(poweroff.body,
                  R"({"error":"Herunterfahren: systemctl poweroff: exit status: 3","ok":false})");
    }
    // Both the requests and the failed commands land in the log.
    EXPECT_TRUE(log_has("[power] System-Neustart angefordert."));
    EXPECT_TRUE(log_has("[power] Herunterfahren angefordert."));
    EXPECT_TRUE(log_has("[web] Neustart: systemctl reboot: exit status: 3"));
    EXPECT_TRUE(log_has("[web] Herunterfahren: systemctl poweroff: exit status: 3"));
}
