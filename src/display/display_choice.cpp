#include "display/display_choice.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <system_error>
#include <vector>

#include "core/log_safe_text.h"
#include "display/drm_sysfs.h"

namespace fs = std::filesystem;

namespace {

// What was passed over and why, each once, for the log line.
class PassedOver {
  public:
    void add(const std::string& note) {
        if (std::find(notes_.begin(), notes_.end(), note) == notes_.end()) notes_.push_back(note);
    }
    void add_all(const std::vector<std::string>& notes) {
        for (const std::string& note : notes) add(note);
    }
    // "; übergangen: a, b", or nothing.
    std::string text() const { return text_without({}); }
    // The same without the notes in `left_out`.
    std::string text_without(const std::vector<std::string>& left_out) const {
        std::string text;
        for (const std::string& note : notes_) {
            if (std::find(left_out.begin(), left_out.end(), note) != left_out.end()) continue;
            text += (text.empty() ? "; übergangen: " : ", ") + note;
        }
        return text;
    }

  private:
    std::vector<std::string> notes_;
};

// A display Qt can draw on, before the cards passed over are known.
struct Shown {
    std::string qt_platform;
    bool qt_fb_drm = false;
    std::string what;      // the device and how it is drawn on
    std::string warnings;  // "; Achtung: …" parts, or nothing
    std::string device;    // the device alone
    std::string state;     // what sysfs tells of it
};

// The platform Qt is given and what the device told, on one line without
// control characters, so that it travels in an environment variable unchanged.
std::string identity_of(const std::string& qt_platform, bool qt_fb_drm, const std::string& state) {
    return log_safe_text(qt_platform + (qt_fb_drm ? " QT_QPA_FB_DRM=1 " : " ") + state);
}

// The displays on which Qt found no screen in this run. One that has not
// changed is passed over, and so is any later candidate that gives Qt the same
// platform: Qt would open the same device the same way.
class FailedOnes {
  public:
    explicit FailedOnes(const std::vector<FailedDisplay>& failed) : failed_(failed) {}

    // Why Qt found no screen on this display, when it is one of them unchanged.
    std::optional<std::string> why(const std::string& qt_platform, bool qt_fb_drm,
                                   const std::string& state) {
        const std::string identity = identity_of(qt_platform, qt_fb_drm, state);
        for (const FailedDisplay& display : failed_) {
            if (display.identity != identity) continue;
            platforms_.push_back(platform_key(qt_platform, qt_fb_drm));
            whys_.push_back(display.why);
            return display.why;
        }
        return std::nullopt;
    }

    // Whether a display passed over as failed gave Qt this platform.
    bool platform_failed(const std::string& qt_platform, bool qt_fb_drm) const {
        return std::find(platforms_.begin(), platforms_.end(),
                         platform_key(qt_platform, qt_fb_drm)) != platforms_.end();
    }

    // The failed displays passed over so far, with why, in the order of the choice.
    const std::vector<std::string>& whys() const { return whys_; }

  private:
    static std::string platform_key(const std::string& qt_platform, bool qt_fb_drm) {
        return qt_platform + (qt_fb_drm ? " QT_QPA_FB_DRM=1" : "");
    }

    const std::vector<FailedDisplay>& failed_;
    std::vector<std::string> platforms_;
    std::vector<std::string> whys_;
};

bool node_exists(const fs::path& node) {
    std::error_code error;
    return fs::exists(node, error);
}

// Why a framebuffer device that opens is passed over all the same; nothing
// when it may be taken.
using FramebufferVeto = std::function<std::optional<std::string>(const FramebufferDevice&)>;

// The first framebuffer device among the numbered ones in a sysfs folder whose
// node opens and that `veto` lets through.
std::optional<FramebufferDevice> first_framebuffer_in(
    const fs::path& sysfs_folder, const fs::path& sys_root, const fs::path& dev_root,
    const DeviceProbe& probe, std::vector<std::string>& notes, const FramebufferVeto& veto = {}) {
    for (int number : framebuffer_numbers(sysfs_folder)) {
        FramebufferDevice framebuffer = read_framebuffer(sys_root, dev_root, number);
        if (!node_exists(framebuffer.node)) continue;
        const std::string error = probe.framebuffer(framebuffer.node);
        if (!error.empty()) {
            notes.push_back(framebuffer.node.string() + " (nicht zu öffnen: " + error + ")");
        } else if (auto vetoed = veto ? veto(framebuffer) : std::nullopt) {
            notes.push_back(*vetoed);
        } else {
            return framebuffer;
        }
    }
    return std::nullopt;
}

std::string framebuffer_platform(const FramebufferDevice& framebuffer) {
    return "linuxfb:fb=" + framebuffer.node.string();
}

std::string framebuffer_text(const FramebufferDevice& framebuffer) {
    return "Framebuffer " + framebuffer.node.string() + " (" + framebuffer.name + ", " +
           framebuffer.size + ", " + framebuffer.bits_per_pixel + " Bit)";
}

std::string framebuffer_state(const FramebufferDevice& framebuffer) {
    return framebuffer.node.string() + ": " + framebuffer.name + " " + framebuffer.size + " " +
           framebuffer.bits_per_pixel;
}

// Qt's linuxfb takes a 24-bit framebuffer's red for blue and blue for red, and
// leaves the console drawing over the picture when it finds no virtual
// terminal to switch to graphics mode.
std::string framebuffer_warnings(const FramebufferDevice& framebuffer, const DeviceProbe& probe) {
    std::string warnings;
    if (framebuffer.bits_per_pixel == "24") {
        warnings +=
            "; Achtung: Qt zeigt auf 24-Bit-Framebuffern Rot und Blau vertauscht, "
            "besser einen 16- oder 32-Bit-Modus einstellen";
    }
    if (const std::string error = probe.virtual_terminal(); !error.empty()) {
        warnings += "; Achtung: kein virtuelles Terminal für den Grafikmodus (" + error +
                    "), die Konsole kann ins Bild schreiben (im Dienst: TTYPath=/dev/tty1, "
                    "StandardInput=tty-force)";
    }
    return warnings;
}

std::string connector_text(const DrmCard& card, const DrmConnector& connector) {
    std::string text =
        card_name(card.number) + ", Anschluss " + connector.name +
        (connector.status == ConnectorStatus::connected ? " verbunden" : " Status unbekannt");
    if (!connector.modes.empty()) text += " (" + connector.modes.front() + ")";
    return text;
}

std::string status_word(ConnectorStatus status) {
    switch (status) {
        case ConnectorStatus::connected:
            return "connected";
        case ConnectorStatus::unknown:
            return "unknown";
        case ConnectorStatus::disconnected:
            break;
    }
    return "disconnected";
}

// Every connector of a card with its status and all its modes.
std::string card_state(const DrmCard& card) {
    std::string text = card_name(card.number) + ":";
    for (size_t i = 0; i < card.connectors.size(); ++i) {
        const DrmConnector& connector = card.connectors[i];
        text += (i == 0 ? " " : ", ") + connector.name + " " + status_word(connector.status);
        for (const std::string& mode : connector.modes) text += " " + mode;
    }
    return text;
}

const DrmConnector* first_connector(const DrmCard& card,
                                    const std::function<bool(const DrmConnector&)>& wanted) {
    auto found = std::find_if(card.connectors.begin(), card.connectors.end(), wanted);
    return found != card.connectors.end() ? &*found : nullptr;
}

bool is_connected(const DrmConnector& connector) {
    return connector.status == ConnectorStatus::connected;
}

bool is_unknown(const DrmConnector& connector) {
    return connector.status == ConnectorStatus::unknown;
}

// Qt's DRM path passes over a connector without modes, and a card's
// framebuffer has no picture to give for it either.
bool is_unknown_with_modes(const DrmConnector& connector) {
    return is_unknown(connector) && !connector.modes.empty();
}

// The connector a card would show on: its first connected one, else its first
// one whose status the kernel does not know but that lists a mode; none for a
// render-only card or one with nothing plugged in.
const DrmConnector* display_connector(const DrmCard& card) {
    const DrmConnector* connected = first_connector(card, is_connected);
    return connected != nullptr ? connected : first_connector(card, is_unknown_with_modes);
}

// Why a card that was not tried shows nothing.
std::string untried_note(const DrmCard& card) {
    const std::string name = card_name(card.number);
    if (card.connectors.empty()) return name + " (keine Anschlüsse)";
    if (const DrmConnector* connector = display_connector(card)) {
        return name + " (Anschluss " + connector->name +
               " Status unbekannt, ein verbundener geht vor)";
    }
    if (const DrmConnector* without_modes = first_connector(card, is_unknown)) {
        return name + " (Anschluss " + without_modes->name + " Status unbekannt, keine Modi)";
    }
    return name + " (kein Anschluss verbunden)";
}

std::optional<DisplayChoice> choice_from_environment(const DisplayEnvironment& environment) {
    if (!environment.qt_qpa_platform.empty()) {
        return DisplayChoice{"", false,
                             "QT_QPA_PLATFORM=" + environment.qt_qpa_platform + " vorgegeben"};
    }
    if (!environment.wayland_display.empty()) {
        return DisplayChoice{
            "", false,
            "Fenster der Desktop-Sitzung (WAYLAND_DISPLAY=" + environment.wayland_display + ")"};
    }
    if (!environment.display.empty()) {
        return DisplayChoice{"", false,
                             "Fenster der Desktop-Sitzung (DISPLAY=" + environment.display + ")"};
    }
    return std::nullopt;
}

// The display of one DRM card on the given connector, when Qt can draw on it;
// otherwise `notes` say why not.
std::optional<Shown> shown_on_card(const DrmCard& card, const DrmConnector& connector,
                                   const fs::path& sys_root, const fs::path& dev_root,
                                   const DeviceProbe& probe, std::vector<std::string>& notes) {
    const std::string name = card_name(card.number);
    const fs::path node = dev_root / "dri" / name;
    if (!node_exists(node)) {
        notes.push_back(name + " (kein " + node.string() + ")");
        return std::nullopt;
    }
    const DrmDeviceFacts facts = probe.drm_card(node);
    if (!facts.open_error.empty()) {
        notes.push_back(name + " (nicht zu öffnen: " + facts.open_error + ")");
        return std::nullopt;
    }
    if (!facts.dumb_buffers) {
        notes.push_back(name + " (keine Dumb-Buffer)");
        return std::nullopt;
    }
    if (card.number == 0) {
        return Shown{
            "linuxfb",
            true,
            connector_text(card, connector) + ": Qt zeichnet per DRM (linuxfb, QT_QPA_FB_DRM=1)",
            "",
            connector_text(card, connector) + " per DRM",
            card_state(card)};
    }
    const fs::path card_framebuffers = sys_root / "class" / "drm" / name / "device" / "graphics";
    auto framebuffer = first_framebuffer_in(card_framebuffers, sys_root, dev_root, probe, notes);
    if (!framebuffer) {
        notes.push_back(name + " (kein nutzbares Framebuffer-Gerät, Qt nutzt DRM nur auf card0)");
        return std::nullopt;
    }
    return Shown{framebuffer_platform(*framebuffer),
                 false,
                 connector_text(card, connector) + ": über " + framebuffer->node.string() + " (" +
                     framebuffer->bits_per_pixel + " Bit), da Qt per DRM nur card0 öffnet",
                 framebuffer_warnings(*framebuffer, probe),
                 connector_text(card, connector) + " über " + framebuffer->node.string(),
                 card_state(card) + "; " + framebuffer_state(*framebuffer)};
}

// The first card Qt can show on and that has not failed, connected connectors
// before unknown ones. `tried` collects the notes of every card tried in vain.
std::optional<std::pair<int, Shown>> first_card_shown(
    const std::vector<DrmCard>& cards, const fs::path& sys_root, const fs::path& dev_root,
    const DeviceProbe& probe, FailedOnes& failed, std::map<int, std::vector<std::string>>& tried) {
    for (ConnectorStatus wanted : {ConnectorStatus::connected, ConnectorStatus::unknown}) {
        for (const DrmCard& card : cards) {
            const DrmConnector* connector = display_connector(card);
            if (connector == nullptr || connector->status != wanted) continue;
            std::vector<std::string>& notes = tried[card.number];
            auto shown = shown_on_card(card, *connector, sys_root, dev_root, probe, notes);
            if (!shown) continue;
            if (auto why = failed.why(shown->qt_platform, shown->qt_fb_drm, shown->state)) {
                notes.push_back(*why);
                continue;
            }
            tried.erase(card.number);
            return std::make_pair(card.number, *shown);
        }
    }
    return std::nullopt;
}

}  // namespace

DisplayChoice choose_display(const DisplayEnvironment& environment, const fs::path& sys_root,
                             const fs::path& dev_root, const DeviceProbe& probe,
                             const std::vector<FailedDisplay>& failed) {
    if (auto chosen = choice_from_environment(environment)) return *chosen;

    FailedOnes failed_ones(failed);
    const std::vector<DrmCard> cards = read_drm_cards(sys_root);
    std::map<int, std::vector<std::string>> tried;
    const auto on_card = first_card_shown(cards, sys_root, dev_root, probe, failed_ones, tried);

    // Every card below the chosen one, or every card when none was chosen, is
    // named with the reason it was passed over; a card tried in vain always is.
    PassedOver passed_over;
    for (const DrmCard& card : cards) {
        if (auto notes = tried.find(card.number); notes != tried.end()) {
            passed_over.add_all(notes->second);
        } else if (!on_card || card.number < on_card->first) {
            passed_over.add(untried_note(card));
        }
    }
    if (on_card) {
        const Shown& shown = on_card->second;
        return {shown.qt_platform,
                shown.qt_fb_drm,
                shown.what + passed_over.text() + shown.warnings,
                false,
                shown.device,
                identity_of(shown.qt_platform, shown.qt_fb_drm, shown.state)};
    }

    const fs::path all_framebuffers = sys_root / "class" / "graphics";
    std::vector<std::string> framebuffer_notes;
    auto veto = [&failed_ones](const FramebufferDevice& framebuffer) -> std::optional<std::string> {
        const std::string platform = framebuffer_platform(framebuffer);
        if (failed_ones.platform_failed(platform, false)) {
            return framebuffer.node.string() + " (Qt fand keinen Bildschirm)";
        }
        return failed_ones.why(platform, false, framebuffer_state(framebuffer));
    };
    auto framebuffer =
        first_framebuffer_in(all_framebuffers, sys_root, dev_root, probe, framebuffer_notes, veto);
    passed_over.add_all(framebuffer_notes);
    if (framebuffer) {
        const std::string platform = framebuffer_platform(*framebuffer);
        return {platform,
                false,
                framebuffer_text(*framebuffer) +
                    ": kein DRM-Gerät mit verbundenem Anschluss nutzbar" + passed_over.text() +
                    framebuffer_warnings(*framebuffer, probe),
                false,
                framebuffer_text(*framebuffer),
                identity_of(platform, false, framebuffer_state(*framebuffer))};
    }
    if (!failed_ones.whys().empty()) {
        std::string whys;
        for (const std::string& why : failed_ones.whys()) whys += (whys.empty() ? "" : "; ") + why;
        return {"offscreen", false,
                "offscreen, " + whys + passed_over.text_without(failed_ones.whys()) +
                    "; die Einstellungsseite bleibt erreichbar, ein anderer oder veränderter "
                    "Bildschirm wird genommen",
                true};
    }
    return {"offscreen", false,
            "offscreen, kein Bildschirm: weder ein DRM-Gerät mit verbundenem Anschluss noch ein "
            "Framebuffer nutzbar" +
                passed_over.text() +
                "; die Einstellungsseite bleibt erreichbar, ein Bildschirm, der später erscheint, "
                "wird genommen",
            true};
}
