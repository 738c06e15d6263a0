#include "display/display_choice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Files of a fake system: path under the temporary root and text.
using Entries = std::vector<std::pair<std::string, std::string>>;

Entries join(std::initializer_list<Entries> parts) {
    Entries all;
    for (const Entries& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

std::string card(int number) { return "card" + std::to_string(number); }

// A DRM card without connectors: a render node such as v3d or vgem.
Entries render_only_card(int number) {
    return {{"sys/class/drm/" + card(number) + "/dev", "226:" + std::to_string(number) + "\n"},
            {"dev/dri/" + card(number), ""}};
}

Entries framebuffer(int number, const std::string& name, const std::string& size, int bits) {
    const std::string dir = "sys/class/graphics/fb" + std::to_string(number) + "/";
    return {{dir + "name", name + "\n"},
            {dir + "virtual_size", size + "\n"},
            {dir + "bits_per_pixel", std::to_string(bits) + "\n"},
            {"dev/fb" + std::to_string(number), ""}};
}

// A display card whose driver emulates the framebuffer device `fb` (-1: none).
Entries display_card(int number, int fb) {
    Entries entries = {{"sys/class/drm/" + card(number) + "/dev", "226:0\n"},
                       {"dev/dri/" + card(number), ""}};
    if (fb < 0) return entries;
    const std::string fb_name = "fb" + std::to_string(fb);
    entries.push_back({"sys/class/drm/" + card(number) + "/device/graphics/" + fb_name + "/dev",
                       "29:" + std::to_string(fb) + "\n"});
    return join({entries, framebuffer(fb, "drmfb", "1280,800", 32)});
}

// The same files without their device nodes in /dev.
Entries without_nodes(Entries entries) {
    std::erase_if(entries, [](const auto& entry) { return entry.first.starts_with("dev/"); });
    return entries;
}

Entries connector(int number, const std::string& name, const std::string& status,
                  const std::string& modes) {
    const std::string dir = "sys/class/drm/" + card(number) + "-" + name + "/";
    return {{dir + "status", status + "\n"}, {dir + "modes", modes}};
}

struct Case {
    std::string name;
    Entries system;
    // What opening a node answers, by its path under /dev; unlisted nodes open,
    // and cards offer dumb buffers.
    std::map<std::string, DrmDeviceFacts> answers;
    std::string platform;  // "{dev}" stands for the /dev root
    bool fb_drm;
    std::string reason;
    DisplayEnvironment environment = {};
};

std::string with_dev(std::string text, const std::string& dev) {
    for (size_t at = text.find("{dev}"); at != std::string::npos; at = text.find("{dev}")) {
        text.replace(at, 5, dev);
    }
    return text;
}

TEST(DisplayChoice, TableOfSystems) {
    const Entries pc =
        join({display_card(0, 0), connector(0, "HDMI-A-1", "connected", "1920x1080\n"),
              connector(0, "DP-1", "disconnected", "")});
    const Entries raspberry_pi = join({render_only_card(0), display_card(1, 0),
                                       connector(1, "HDMI-A-1", "connected", "1280x800\n720x480\n"),
                                       connector(1, "HDMI-A-2", "disconnected", "")});
    const Entries vesa_16 = framebuffer(0, "VESA VGA", "1024,768", 16);
    const std::string no_drm = "kein DRM-Gerät mit verbundenem Anschluss nutzbar";
    const std::string offscreen =
        "offscreen, kein Bildschirm: weder ein DRM-Gerät mit verbundenem Anschluss noch ein "
        "Framebuffer nutzbar";
    const std::string settings_page = "; die Einstellungsseite bleibt erreichbar";
    const std::string card1_hdmi =
        "card1, Anschluss HDMI-A-1 verbunden (1280x800): über {dev}/fb0 (32 Bit), da Qt per DRM "
        "nur card0 öffnet";
    const DrmDeviceFacts refused = {"Permission denied", false};

    const std::vector<Case> cases = {
        {"PC, display on card0",
         pc,
         {},
         "linuxfb",
         true,
         "card0, Anschluss HDMI-A-1 verbunden (1920x1080): Qt zeichnet per DRM (linuxfb, "
         "QT_QPA_FB_DRM=1)"},
        {"Raspberry Pi, render-only card0, display on card1",
         raspberry_pi,
         {},
         "linuxfb:fb={dev}/fb0",
         false,
         card1_hdmi},
        {"Raspberry Pi, HDMI unplugged, DSI panel on card2",
         join({render_only_card(0), display_card(1, 0),
               connector(1, "HDMI-A-1", "disconnected", ""), display_card(2, 1),
               connector(2, "DSI-1", "connected", "800x480\n")}),
         {},
         "linuxfb:fb={dev}/fb1",
         false,
         "card2, Anschluss DSI-1 verbunden (800x480): über {dev}/fb1 (32 Bit), da Qt per DRM nur "
         "card0 öffnet"},
        {"two display cards: the lower number",
         join({raspberry_pi, display_card(2, 1), connector(2, "DSI-1", "connected", "800x480\n")}),
         {},
         "linuxfb:fb={dev}/fb0",
         false,
         card1_hdmi},
        {"the connected connector of a card, not the first one",
         join({display_card(0, 0), connector(0, "DP-1", "disconnected", "1024x768\n"),
               connector(0, "DP-2", "unknown", "1024x768\n"),
               connector(0, "HDMI-A-1", "connected", "")}),
         {},
         "linuxfb",
         true,
         "card0, Anschluss HDMI-A-1 verbunden: Qt zeichnet per DRM (linuxfb, QT_QPA_FB_DRM=1)"},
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
        {"nothing", {}, {}, "offscreen", false, offscreen + settings_page},
        {"render-only card alone",
         render_only_card(0),
         {},
         "offscreen",
         false,
         offscreen + settings_page},
        {"connectors present, none connected, the card's framebuffer",
         join({render_only_card(0), display_card(1, 0),
               connector(1, "HDMI-A-1", "disconnected", ""),
               connector(1, "Composite-1", "unknown", "720x576\n")}),
         {},
         "linuxfb:fb={dev}/fb0",
         false,
         "Framebuffer {dev}/fb0 (drmfb, 1280x800, 32 Bit): " + no_drm},
        {"connectors present, none connected, no framebuffer",
         join({display_card(0, -1), connector(0, "HDMI-A-1", "disconnected", "")}),
         {},
         "offscreen",
         false,
         offscreen + settings_page},
        {"card0 without dumb buffers, then card1",
         join({display_card(0, -1), connector(0, "HDMI-A-1", "connected", "1920x1080\n"),
               display_card(1, 0), connector(1, "HDMI-A-1", "connected", "1280x800\n")}),
         {{"dri/card0", {"", false}}},
         "linuxfb:fb={dev}/fb0",
         false,
         card1_hdmi},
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
         offscreen +
             "; übergangen: {dev}/fb0 (nicht zu öffnen: Permission denied), card1 (kein nutzbares "
             "Framebuffer-Gerät, Qt nutzt DRM nur auf card0)" +
             settings_page},
        {"card1 without framebuffer emulation, a node missing",
         join({display_card(1, -1), connector(1, "HDMI-A-1", "connected", "1280x800\n"),
               without_nodes(display_card(2, -1)), connector(2, "DSI-1", "connected", "")}),
         {},
         "offscreen",
         false,
         offscreen +
             "; übergangen: card1 (kein nutzbares Framebuffer-Gerät, Qt nutzt DRM nur auf card0), "
             "card2 (kein {dev}/dri/card2)" +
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

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        const fs::path sys = fs::path(root.path()) / "sys";
        const fs::path dev = fs::path(root.path()) / "dev";
        fs::create_directories(sys);
        fs::create_directories(dev);
        for (const auto& [path, text] : c.system) {
            const fs::path file = fs::path(root.path()) / path;
            fs::create_directories(file.parent_path());
            write_file_text(file, text);
        }
        auto answer = [&](const fs::path& node) {
            auto found = c.answers.find(node.lexically_relative(dev).string());
            return found != c.answers.end() ? found->second : DrmDeviceFacts{"", true};
        };
        const DeviceProbe probe = {answer,
                                   [&](const fs::path& node) { return answer(node).open_error; }};

        const DisplayChoice choice = choose_display(c.environment, sys, dev, probe);
        EXPECT_EQ(choice.qt_platform, with_dev(c.platform, dev.string()));
        EXPECT_EQ(choice.qt_fb_drm, c.fb_drm);
        EXPECT_EQ(choice.reason, with_dev(c.reason, dev.string()));
    }
}

}  // namespace
