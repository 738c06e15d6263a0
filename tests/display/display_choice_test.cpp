/*
 * Checks choose_display against a table of fake systems, each built from sysfs and /dev entries
 * plus per-node probe answers. Each case says which Qt platform string, DRM flag and reason text
 * should come out. Across the table, a card with a connected connector beats one of unknown status
 * and a lower card number beats a higher one. card0 is reached through Qt's DRM path, other cards
 * through their framebuffer, and a plain framebuffer is the fallback before offscreen. An explicit
 * QT_QPA_PLATFORM or a desktop session overrides all hardware probing.
 */
#include "display/display_choice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fake_system.h"

namespace fs = std::filesystem;

namespace {

struct Case {
    std::string name;
    // Fake sysfs and /dev entries for this case, built with the card, connector and framebuffer
    // helpers and merged with join.
    Entries system;
    // What opening a node answers, by its path under /dev; unlisted nodes open,
    // and cards offer dumb buffers.
    std::map<std::string, DrmDeviceFacts> answers;
    // Expected qt_platform: "linuxfb" alone when Qt draws through DRM on card0, "linuxfb:fb=..."
    // when a framebuffer node is used, "offscreen" when no screen is usable, and empty when the
    // environment decides.
    std::string platform;  // "{dev}" stands for the /dev root
    // Expected qt_fb_drm; in this table it is true only for the plain "linuxfb" platform, where
    // the reason ends with drm_path.
    bool fb_drm;
    // Expected reason text in German; it may also contain "{dev}", expanded like the platform
    // before comparing.
    std::string reason;
    // Fields, as the cases show: QT_QPA_PLATFORM, DISPLAY, WAYLAND_DISPLAY. Left empty, nothing is
    // preset and the hardware probe decides.
    DisplayEnvironment environment = {};
};

// One table drives every scenario, so a change to a selection rule usually shows up as several
// failing rows rather than one.
TEST(DisplayChoice, TableOfSystems) {
    // A PC with a framebuffer-backed card0, one connected HDMI connector and one disconnected DP
    // connector; card0 is reached through Qt's DRM path.
    const Entries pc =
        join({display_card(0, 0), connector(0, "HDMI-A-1", "connected", "1920x1080\n"),
              connector(0, "DP-1", "disconnected", "")});
    // Render-only card0 plus a display card1 whose framebuffer is fb0; since only card0 is
    // reachable through DRM, card1 must be reached through fb0.
    const Entries raspberry_pi = join({render_only_card(0), display_card(1, 0),
                                       connector(1, "HDMI-A-1", "connected", "1280x800\n720x480\n"),
                                       connector(1, "HDMI-A-2", "disconnected", "")});
    // A lone 16-bit framebuffer; its size "1024,768" appears as 1024x768 in the expected reasons.
    const Entries vesa_16 = framebuffer(0, "VESA VGA", "1024,768", 16);
    // Fragment naming why a framebuffer was chosen instead of a DRM card.
    const std::string no_drm = "kein DRM-Gerät mit verbundenem Anschluss nutzbar";
    // Reason used whenever nothing usable was found; those cases also append settings_page.
    const std::string offscreen =
        "offscreen, kein Bildschirm: weder ein DRM-Gerät mit verbundenem Anschluss noch ein "
        "Framebuffer nutzbar";
    // Appended last, after any list of skipped devices, but only in offscreen outcomes.
    const std::string settings_page =
        "; die Einstellungsseite bleibt erreichbar, ein Bildschirm, der später erscheint, wird "
        "genommen";
    // The first mode line, 1280x800 of "1280x800\n720x480\n", is the size reported for a
    // connector.
    const std::string card1_hdmi =
        "card1, Anschluss HDMI-A-1 verbunden (1280x800): über {dev}/fb0 (32 Bit), da Qt per DRM "
        "nur card0 öffnet";
    // Suffix marking Qt's DRM path; it appears exactly in the cases whose expected fb_drm is true.
    const std::string drm_path = ": Qt zeichnet per DRM (linuxfb, QT_QPA_FB_DRM=1)";
    // How a card without connectors is listed among the skipped devices.
    const std::string render_only = "card0 (keine Anschlüsse)";
    // How a display card without a framebuffer is skipped when it is not card0.
    const std::string no_fb_emulation =
        "card1 (kein nutzbares Framebuffer-Gerät, Qt nutzt DRM nur auf card0)";
    // A non-empty first field makes opening the node fail with that text. An empty first field
    // with false, as in the card0 case further down, instead means the card opens but offers no
    // dumb buffers.
    const DrmDeviceFacts refused = {"Permission denied", false};
    const std::string no_terminal = "/dev/tty0: Permission denied, /dev/tty: No such device";
    // Answer for the "tty" node: graphics mode cannot get a virtual terminal.
    const std::map<std::string, DrmDeviceFacts> without_terminal = {{"tty", {no_terminal, false}}};
    // Appended only when a framebuffer is used; the DRM-path case with the same answer expects no
    // warning.
    const std::string console_warning =
        "; Achtung: kein virtuelles Terminal für den Grafikmodus (" + no_terminal +
        "), die Konsole kann ins Bild schreiben (im Dienst: TTYPath=/dev/tty1, "
        "StandardInput=tty-force)";

    // Rows list name, entries, probe answers, platform, DRM flag, reason and optionally the
    // environment, in Case's field order.
    const std::vector<Case> cases = {
        {"PC, display on card0",
         pc,
         {},
         "linuxfb",
         true,
         "card0, Anschluss HDMI-A-1 verbunden (1920x1080)" + drm_path},
        {"Raspberry Pi, render-only card0, display on card1",
         raspberry_pi,
         {},
         "linuxfb:fb={dev}/fb0",
         false,
         card1_hdmi + "; übergangen: " + render_only},
        {"Raspberry Pi, HDMI unplugged, DSI panel on card2",
         join({render_only_card(0), display_card(1, 0),
               connector(1, "HDMI-A-1", "disconnected", ""), display_card(2, 1),
               connector(2, "DSI-1", "connected", "800x480\n")}),
         {},
         "linuxfb:fb={dev}/fb1",
         false,
         "card2, Anschluss DSI-1 verbunden (800x480): über {dev}/fb1 (32 Bit), da Qt per DRM nur "
         "card0 öffnet; übergangen: " +
             render_only + ", card1 (kein Anschluss verbunden)"},
        {"two display cards: the lower number, the higher one not named",
         join({raspberry_pi, display_card(2, 1), connector(2, "DSI-1", "connected", "800x480\n")}),
         {},
         "linuxfb:fb={dev}/fb0",
         false,
         card1_hdmi + "; übergangen: " + render_only},
        {"the connected connector of a card, not the first one",
         join({display_card(0, 0), connector(0, "DP-1", "disconnected", "1024x768\n"),
               connector(0, "DP-2", "unknown", "1024x768\n"),
               connector(0, "HDMI-A-1", "connected", "")}),
         {},
         "linuxfb",
         true,
         "card0, Anschluss HDMI-A-1 verbunden" + drm_path},
        {"a connector of unknown status when none is connected",
         join({render_only_card(0), display_card(1, 0),
               connector(1, "HDMI-A-1", "disconnected", ""),
               connector(1, "Composite-1", "unknown", "720x576\n")}),
         {},
         "linuxfb:fb={dev}/fb0",
         false,
         "card1, Anschluss Composite-1 Status unbekannt (720x576): über {dev}/fb0 (32 Bit), da Qt "
         "per DRM nur card0 öffnet; übergangen: " +
             render_only},
        {"unknown status on card0 without framebuffer emulation: Qt's DRM path",
         join({display_card(0, -1), connector(0, "Virtual-1", "unknown", "1024x768\n")}),
         {},
         "linuxfb",
         true,
         "card0, Anschluss Virtual-1 Status unbekannt (1024x768)" + drm_path},
        {"a connected connector on a higher card goes before one of unknown status",
         join({display_card(0, -1), connector(0, "DP-1", "unknown", "1024x768\n"),
               display_card(1, 0), connector(1, "HDMI-A-1", "connected", "1280x800\n")}),
         {},
         "linuxfb:fb={dev}/fb0",
         false,
         card1_hdmi + "; übergangen: card0 (Anschluss DP-1 Status unbekannt, ein verbundener "
                      "geht vor)"},
        {"the connected card is of no use, the one of unknown status is taken",
         join({display_card(0, -1), connector(0, "DP-1", "unknown", "1024x768\n"),
               display_card(1, -1), connector(1, "HDMI-A-1", "connected", "1280x800\n")}),
         {},
         "linuxfb",
         true,
         "card0, Anschluss DP-1 Status unbekannt (1024x768)" + drm_path +
             "; übergangen: " + no_fb_emulation},
        // Qt's DRM path passes over a connector without modes and has no screen then.
        {"a connector of unknown status without modes is no display",
         join({display_card(0, -1), connector(0, "Virtual-1", "unknown", "")}),
         {},
         "offscreen",
         false,
         offscreen + "; übergangen: card0 (Anschluss Virtual-1 Status unbekannt, keine Modi)" +
             settings_page},
        {"a connector of unknown status with a blank mode list, the card's framebuffer",
         join({render_only_card(0), display_card(1, 0),
               connector(1, "Composite-1", "unknown", "\n")}),
         {},
         "linuxfb:fb={dev}/fb0",
         false,
         "Framebuffer {dev}/fb0 (drmfb, 1280x800, 32 Bit): " + no_drm + "; übergangen: " +
             render_only + ", card1 (Anschluss Composite-1 Status unbekannt, keine Modi)"},
        {"of two connectors of unknown status the one with modes",
         join({display_card(0, -1), connector(0, "DP-1", "unknown", ""),
               connector(0, "DP-2", "unknown", "800x600\n640x480\n")}),
         {},
         "linuxfb",
         true,
         "card0, Anschluss DP-2 Status unbekannt (800x600)" + drm_path},
        {"framebuffer only",
         vesa_16,
         {},
         "linuxfb:fb={dev}/fb0",
         false,
         "Framebuffer {dev}/fb0 (VESA VGA, 1024x768, 16 Bit): " + no_drm},
        {"a 24-bit framebuffer is named with its fault",
         framebuffer(0, "VESA VGA", "1024,768", 24),
         {},
         "linuxfb:fb={dev}/fb0",
         false,
         "Framebuffer {dev}/fb0 (VESA VGA, 1024x768, 24 Bit): " + no_drm +
             "; Achtung: Qt zeigt auf 24-Bit-Framebuffern Rot und Blau vertauscht, besser einen "
             "16- oder 32-Bit-Modus einstellen"},
        {"a framebuffer without a virtual terminal for graphics mode", vesa_16, without_terminal,
         "linuxfb:fb={dev}/fb0", false,
         "Framebuffer {dev}/fb0 (VESA VGA, 1024x768, 16 Bit): " + no_drm + console_warning},
        {"a card's framebuffer without a virtual terminal for graphics mode", raspberry_pi,
         without_terminal, "linuxfb:fb={dev}/fb0", false,
         card1_hdmi + "; übergangen: " + render_only + console_warning},
        {"the DRM path needs no virtual terminal", pc, without_terminal, "linuxfb", true,
         "card0, Anschluss HDMI-A-1 verbunden (1920x1080)" + drm_path},
        {"nothing", {}, {}, "offscreen", false, offscreen + settings_page},
        {"render-only card alone",
         render_only_card(0),
         {},
         "offscreen",
         false,
         offscreen + "; übergangen: " + render_only + settings_page},
        {"connectors present, none connected, the card's framebuffer",
         join({render_only_card(0), display_card(1, 0),
               connector(1, "HDMI-A-1", "disconnected", "")}),
         {},
         "linuxfb:fb={dev}/fb0",
         false,
         "Framebuffer {dev}/fb0 (drmfb, 1280x800, 32 Bit): " + no_drm +
             "; übergangen: " + render_only + ", card1 (kein Anschluss verbunden)"},
        {"connectors present, none connected, no framebuffer",
         join({display_card(0, -1), connector(0, "HDMI-A-1", "disconnected", "")}),
         {},
         "offscreen",
         false,
         offscreen + "; übergangen: card0 (kein Anschluss verbunden)" + settings_page},
        {"card0 without dumb buffers, then card1",
         join({display_card(0, -1), connector(0, "HDMI-A-1", "connected", "1920x1080\n"),
               display_card(1, 0), connector(1, "HDMI-A-1", "connected", "1280x800\n")}),
         {{"dri/card0", {"", false}}},
         "linuxfb:fb={dev}/fb0",
         false,
         card1_hdmi + "; übergangen: card0 (keine Dumb-Buffer)"},
        {"a card that does not open, then the first framebuffer",
         join({pc, framebuffer(1, "other", "640,480", 16)}),
         {{"dri/card0", refused}},
         "linuxfb:fb={dev}/fb0",
         false,
         "Framebuffer {dev}/fb0 (drmfb, 1280x800, 32 Bit): " + no_drm +
             "; übergangen: card0 (nicht zu öffnen: Permission denied)"},
        {"the display card's framebuffer does not open, nor any other",
         raspberry_pi,
         {{"fb0", refused}},
         "offscreen",
         false,
         offscreen + "; übergangen: " + render_only +
             ", {dev}/fb0 (nicht zu öffnen: Permission denied), " + no_fb_emulation +
             settings_page},
        {"card1 without framebuffer emulation, a node missing",
         join({display_card(1, -1), connector(1, "HDMI-A-1", "connected", "1280x800\n"),
               without_nodes(display_card(2, -1)), connector(2, "DSI-1", "connected", "")}),
         {},
         "offscreen",
         false,
         offscreen + "; übergangen: " + no_fb_emulation + ", card2 (kein {dev}/dri/card2)" +
             settings_page},
        {"framebuffers without a node or that do not open are passed over",
         join({without_nodes(framebuffer(0, "gone", "640,480", 16)),
               framebuffer(1, "locked", "640,480", 16),
               framebuffer(2, "VESA VGA", "1024,768", 16)}),
         {{"fb1", refused}},
         "linuxfb:fb={dev}/fb2",
         false,
         "Framebuffer {dev}/fb2 (VESA VGA, 1024x768, 16 Bit): " + no_drm +
             "; übergangen: {dev}/fb1 (nicht zu öffnen: Permission denied)"},
        {"explicit platform wins",
         pc,
         {},
         "",
         false,
         "QT_QPA_PLATFORM=eglfs vorgegeben",
         {"eglfs", ":0", ""}},
        {"explicit offscreen is no waiting for a display",
         {},
         {},
         "",
         false,
         "QT_QPA_PLATFORM=offscreen vorgegeben",
         {"offscreen", "", ""}},
        {"desktop session",
         pc,
         {},
         "",
         false,
         "Fenster der Desktop-Sitzung (DISPLAY=:0)",
         {"", ":0", ""}},
        {"Wayland session",
         {},
         {},
         "",
         false,
         "Fenster der Desktop-Sitzung (WAYLAND_DISPLAY=wayland-0)",
         {"", "", "wayland-0"}},
    };

    // Cases are independent; a failure in one row does not stop the remaining rows from running.
    for (const Case& c : cases) {
        // Labels each failure with the row's name, since all rows share these four assertions.
        SCOPED_TRACE(c.name);
        // A fresh fake system per row keeps entries and answers from leaking between rows.
        FakeSystem system(c.system);
        // The probe is built from this row's answers, so only the listed nodes fail or lack dumb
        // buffers.
        const DisplayChoice choice =
            choose_display(c.environment, system.sys, system.dev, system.probe(c.answers));
        // Both sides are expanded against the same dev root, so "linuxfb:fb={dev}/fb0" compares
        // equal to the real path under the fake root.
        EXPECT_EQ(choice.qt_platform, with_dev(c.platform, system.dev.string()));
        EXPECT_EQ(choice.qt_fb_drm, c.fb_drm);
        EXPECT_EQ(choice.reason, with_dev(c.reason, system.dev.string()));
        // Waiting follows the "offscreen" fallback only; an explicit QT_QPA_PLATFORM=offscreen has
        // an empty expected platform and therefore expects no waiting.
        EXPECT_EQ(choice.waits_for_display, c.platform == "offscreen");
    }
}

}  // namespace
