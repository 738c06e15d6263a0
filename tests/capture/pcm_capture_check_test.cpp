/*
 * Checks pcm_capture_verdict against ALSA PCM definitions parsed from text. For each named PCM the
 * test builds a fresh configuration tree, optionally adds a pcm.default, and compares the verdict
 * with captures, cannot or unknown. A callback answers which card and device pairs have a capture
 * node, and only card 0, device 0 does. The verdicts therefore show how the check follows plugs,
 * slaves, pcm_slave references and asym capture sides down to a hw node, and which plugin types it
 * refuses or cannot judge.
 */
#include "capture/pcm_capture_check.h"

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <utility>

#include "capture/alsa_handles.h"

// gtest finds this overload by argument-dependent lookup and prints verdicts by name when a
// comparison fails; any value other than captures and cannot prints as unknown.
void PrintTo(CaptureVerdict verdict, std::ostream* out) {
    *out << (verdict == CaptureVerdict::captures ? "captures"
             : verdict == CaptureVerdict::cannot ? "cannot"
                                                 : "unknown");
}

namespace {

// Definitions shaped like those of alsa-lib, the card profiles and the plugin
// package, over two cards of which only card 0 has a capture node.
const char* const kMachine = R"(
pcm.hw {
    @args [ CARD DEV ]
    @args.CARD { type integer default 0 }
    @args.DEV { type integer default 0 }
    type hw
    card $CARD
    device $DEV
}
pcm.plug {
    @args [ SLAVE ]
    @args.SLAVE { type string }
    type plug
    slave.pcm $SLAVE
}
pcm.plughw {
    @args [ CARD DEV ]
    @args.CARD { type integer default 0 }
    @args.DEV { type integer default 0 }
    type plug
    slave.pcm { type hw card $CARD device $DEV }
}
pcm.dsnoop0 { type dsnoop ipc_key 1 slave { pcm "hw:0,0" } }
pcm.dmix0 { type dmix ipc_key 2 slave { pcm "hw:0,0" } }
pcm.mic_and_speaker { type asym playback.pcm "dmix0" capture.pcm "dsnoop0" }
pcm.speaker_only { type asym playback.pcm "dmix0" }
pcm.linear_rate { type rate slave { pcm "hw:0,0" rate 44100 } }
pcm.lavrate {
    @args [ SLAVE ]
    @args.SLAVE { type string default "plug:hw" }
    type rate
    converter lavrate
    slave { pcm $SLAVE rate 48000 }
}
pcm.speex { type speex slave.pcm "plug:hw" }
pcm.upmix { type upmix slave.pcm "plug:hw" }
pcm.jack { type jack }
pcm.pulse { type pulse device "" }
pcm.oss { type oss device "/dev/dsp" }
pcm.both_cards {
    type multi
    slaves.a { pcm "hw:0,0" channels 2 }
    slaves.b { pcm "hw:1,0" channels 2 }
    bindings.0 { slave a channel 0 }
    bindings.1 { slave b channel 0 }
}
pcm_slave.card0 { pcm "hw:0,0" }
pcm.via_pcm_slave { type route slave card0 ttable.0.0 1 }
pcm.file_over_hw { type file slave.pcm "hw:0" file "/dev/null" }
pcm.vendor { type vendor_magic }
pcm.loop_a { type plug slave.pcm "loop_b" }
pcm.loop_b { type plug slave.pcm "loop_a" }
pcm.no_card { type hw device 0 }
)";

// Builds an empty top node, then loads the text into it from a memory input. EXPECT is used rather
// than ASSERT because gtest's ASSERT macros only compile in functions returning void; after a
// failed load the tree is still returned, and the verdict check reports the mismatch.
ConfigCopy parse_config(const std::string& text) {
    snd_config_t* root = nullptr;
    EXPECT_GE(snd_config_top(&root), 0);
    // The root goes to the wrapper right after it is created, before anything can fail, so a
    // failed load still returns it.
    ConfigCopy tree(root);
    snd_input_t* input = nullptr;
    EXPECT_GE(snd_input_buffer_open(&input, text.data(), static_cast<ssize_t>(text.size())), 0);
    const int err = snd_config_load(root, input);
    snd_input_close(input);
    EXPECT_GE(err, 0) << snd_strerror(err);
    return tree;
}

TEST(PcmCaptureCheck, FollowsTheDefinitionToTheCard) {
    struct Case {
        std::string name;
        CaptureVerdict expected;
        std::string default_definition = "";  // `pcm.default`, where the case needs one
    };
    using V = CaptureVerdict;
    const Case cases[] = {
        {"hw:0,0", V::captures},
        {"hw:1,0", V::cannot},  // a card that only plays
        {"hw:0,3", V::cannot},
        {"plughw:0,0", V::captures},
        {"plug:hw", V::captures},
        {"plug:dmix0", V::cannot},
        {"dsnoop0", V::captures},
        {"dmix0", V::cannot},
        {"mic_and_speaker", V::captures},
        {"speaker_only", V::cannot},
        {"linear_rate", V::captures},
        {"via_pcm_slave", V::captures},
        {"file_over_hw", V::captures},
        {"both_cards", V::cannot},
        {"no_card", V::cannot},
        {"loop_a", V::cannot},
        {"not_defined", V::cannot},
        // Converters, processors and bridges are no devices, wherever they lead.
        {"lavrate", V::cannot},
        {"speex", V::cannot},
        {"upmix", V::cannot},
        {"jack", V::cannot},
        {"pulse", V::cannot},
        {"oss", V::cannot},
        // Only a try can tell.
        {"vendor", V::unknown},
        // The system's default is trusted through a sound server or converter.
        {"default", V::captures, "{ type plug slave.pcm \"dsnoop0\" }"},
        {"default", V::captures, "{ type pulse }"},
        {"default", V::captures, "{ type rate converter speexrate slave.pcm \"hw:0,0\" }"},
        {"default", V::cannot, "{ type rate converter speexrate slave.pcm \"hw:1,0\" }"},
        {"default", V::cannot, "{ type asym playback.pcm \"dmix0\" }"},
        {"default", V::cannot},
    };
    // Only (0, 0) answers true, so hw:1,0 and hw:0,3 must come out as cannot even though their
    // definitions are well formed.
    const std::set<std::pair<int, int>> capture_nodes{{0, 0}};
    CaptureNodeCheck node_exists = [&](int card, int device) {
        return capture_nodes.count({card, device}) > 0;
    };
    for (const Case& c : cases) {
        std::string text = kMachine;
        // Every case parses its own copy of the machine text, so one case's pcm.default never
        // reaches the next; with nothing appended, default stays undefined and the last case
        // expects cannot.
        if (!c.default_definition.empty()) text += "pcm.default " + c.default_definition + "\n";
        ConfigCopy root = parse_config(text);
        // The name and the appended definition are streamed so that a failure tells the six
        // default cases apart.
        EXPECT_EQ(pcm_capture_verdict(root.get(), c.name, node_exists), c.expected)
            << c.name << " " << c.default_definition;
    }
}

}  // namespace
