#include "display/display_choice.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/ascii_text.h"
#include "core/small_file.h"

namespace fs = std::filesystem;

namespace {

struct Connector {
    std::string name;  // as in sysfs without the card: "HDMI-A-1"
    bool connected = false;
    std::string size;  // the first (preferred) mode, "1280x800"; empty when none
};

struct Card {
    int number = 0;
    std::vector<Connector> connectors;
};

// Names of the entries of a folder, sorted; none when it cannot be read.
std::vector<std::string> entry_names(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        names.push_back(entries->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The number of a name "<prefix><decimal digits>", nothing for any other name.
std::optional<int> numbered_name(std::string_view name, std::string_view prefix) {
    if (name.substr(0, prefix.size()) != prefix || name.size() == prefix.size()) return {};
    std::string_view digits = name.substr(prefix.size());
    if (digits.front() < '0' || digits.front() > '9') return {};
    int number = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc() || end != digits.data() + digits.size()) return {};
    return number;
}

// The numbers of the entries "<prefix>N" of a folder, ascending.
std::vector<int> numbered_entries(const fs::path& folder, std::string_view prefix) {
    std::vector<int> numbers;
    for (const std::string& name : entry_names(folder)) {
        if (auto number = numbered_name(name, prefix)) numbers.push_back(*number);
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

std::string first_line(const fs::path& file) {
    std::string text = read_small_file(file).value_or("");
    return std::string(trim_ascii_space(text.substr(0, text.find('\n'))));
}

std::string card_name(int number) { return "card" + std::to_string(number); }

// A card's connectors appear beside it in sysfs as "cardN-<connector>".
Card read_card(const fs::path& drm_class, int number) {
    Card card{number, {}};
    const std::string prefix = card_name(number) + "-";
    for (const std::string& name : entry_names(drm_class)) {
        if (name.substr(0, prefix.size()) != prefix) continue;
        const fs::path dir = drm_class / name;
        card.connectors.push_back({name.substr(prefix.size()),
                                   first_line(dir / "status") == "connected",
                                   first_line(dir / "modes")});
    }
    return card;
}

const Connector* first_connected(const Card& card) {
    for (const Connector& connector : card.connectors) {
        if (connector.connected) return &connector;
    }
    return nullptr;
}

// "1280x800" from a framebuffer's "1280,800".
std::string framebuffer_size(const fs::path& sysfs_dir) {
    std::string size = first_line(sysfs_dir / "virtual_size");
    std::replace(size.begin(), size.end(), ',', 'x');
    return size;
}

struct Framebuffer {
    fs::path node;
    std::string name;  // the driver's name for it, "VESA VGA"
    std::string size;
    std::string bits_per_pixel;
};

Framebuffer read_framebuffer(const fs::path& sys_root, const fs::path& dev_root, int number) {
    const std::string name = "fb" + std::to_string(number);
    const fs::path dir = sys_root / "class" / "graphics" / name;
    return {dev_root / name, first_line(dir / "name"), framebuffer_size(dir),
            first_line(dir / "bits_per_pixel")};
}

bool node_exists(const fs::path& node) {
    std::error_code error;
    return fs::exists(node, error);
}

// What was passed over and why, each once, for the log line.
class PassedOver {
  public:
    void add(const std::string& note) {
        if (std::find(notes_.begin(), notes_.end(), note) == notes_.end()) notes_.push_back(note);
    }
    // "; übergangen: a, b", or nothing.
    std::string text() const {
        std::string text;
        for (size_t i = 0; i < notes_.size(); ++i) {
            text += (i == 0 ? "; übergangen: " : ", ") + notes_[i];
        }
        return text;
    }

  private:
    std::vector<std::string> notes_;
};

// The first framebuffer device among the numbered ones in a sysfs folder whose
// node opens.
std::optional<Framebuffer> first_framebuffer_in(const fs::path& sysfs_folder,
                                                const fs::path& sys_root, const fs::path& dev_root,
                                                const DeviceProbe& probe, PassedOver& passed_over) {
    for (int number : numbered_entries(sysfs_folder, "fb")) {
        Framebuffer framebuffer = read_framebuffer(sys_root, dev_root, number);
        if (!node_exists(framebuffer.node)) continue;
        const std::string error = probe.framebuffer(framebuffer.node);
        if (error.empty()) return framebuffer;
        passed_over.add(framebuffer.node.string() + " (nicht zu öffnen: " + error + ")");
    }
    return std::nullopt;
}

std::string framebuffer_platform(const Framebuffer& framebuffer) {
    return "linuxfb:fb=" + framebuffer.node.string();
}

// Qt's linuxfb takes a 24-bit framebuffer's red for blue and blue for red.
std::string depth_warning(const Framebuffer& framebuffer) {
    if (framebuffer.bits_per_pixel != "24") return "";
    return "; Achtung: Qt zeigt auf 24-Bit-Framebuffern Rot und Blau vertauscht, "
           "besser einen 16- oder 32-Bit-Modus einstellen";
}

std::string connector_text(const Card& card, const Connector& connector) {
    std::string text = card_name(card.number) + ", Anschluss " + connector.name + " verbunden";
    if (!connector.size.empty()) text += " (" + connector.size + ")";
    return text;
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

// The display of one DRM card, when it has one Qt can draw on.
std::optional<DisplayChoice> choice_of_card(const Card& card, const fs::path& sys_root,
                                            const fs::path& dev_root, const DeviceProbe& probe,
                                            PassedOver& passed_over) {
    const Connector* connector = first_connected(card);
    if (connector == nullptr) return std::nullopt;  // render-only, or nothing plugged in
    const std::string name = card_name(card.number);
    const fs::path node = dev_root / "dri" / name;
    if (!node_exists(node)) {
        passed_over.add(name + " (kein " + node.string() + ")");
        return std::nullopt;
    }
    const DrmDeviceFacts facts = probe.drm_card(node);
    if (!facts.open_error.empty()) {
        passed_over.add(name + " (nicht zu öffnen: " + facts.open_error + ")");
        return std::nullopt;
    }
    if (!facts.dumb_buffers) {
        passed_over.add(name + " (keine Dumb-Buffer)");
        return std::nullopt;
    }
    if (card.number == 0) {
        return DisplayChoice{
            "linuxfb", true,
            connector_text(card, *connector) + ": Qt zeichnet per DRM (linuxfb, QT_QPA_FB_DRM=1)"};
    }
    const fs::path card_framebuffers = sys_root / "class" / "drm" / name / "device" / "graphics";
    auto framebuffer =
        first_framebuffer_in(card_framebuffers, sys_root, dev_root, probe, passed_over);
    if (!framebuffer) {
        passed_over.add(name + " (kein nutzbares Framebuffer-Gerät, Qt nutzt DRM nur auf card0)");
        return std::nullopt;
    }
    return DisplayChoice{framebuffer_platform(*framebuffer), false,
                         connector_text(card, *connector) + ": über " + framebuffer->node.string() +
                             " (" + framebuffer->bits_per_pixel +
                             " Bit), da Qt per DRM nur card0 öffnet" + depth_warning(*framebuffer)};
}

}  // namespace

DisplayChoice choose_display(const DisplayEnvironment& environment, const fs::path& sys_root,
                             const fs::path& dev_root, const DeviceProbe& probe) {
    if (auto chosen = choice_from_environment(environment)) return *chosen;

    const fs::path drm_class = sys_root / "class" / "drm";
    PassedOver passed_over;
    for (int number : numbered_entries(drm_class, "card")) {
        const Card card = read_card(drm_class, number);
        if (auto chosen = choice_of_card(card, sys_root, dev_root, probe, passed_over)) {
            return *chosen;
        }
    }

    const fs::path all_framebuffers = sys_root / "class" / "graphics";
    auto framebuffer =
        first_framebuffer_in(all_framebuffers, sys_root, dev_root, probe, passed_over);
    if (framebuffer) {
        return {framebuffer_platform(*framebuffer), false,
                "Framebuffer " + framebuffer->node.string() + " (" + framebuffer->name + ", " +
                    framebuffer->size + ", " + framebuffer->bits_per_pixel +
                    " Bit): kein DRM-Gerät mit verbundenem Anschluss nutzbar" + passed_over.text() +
                    depth_warning(*framebuffer)};
    }
    return {"offscreen", false,
            "offscreen, kein Bildschirm: weder ein DRM-Gerät mit verbundenem Anschluss noch ein "
            "Framebuffer nutzbar" +
                passed_over.text() + "; die Einstellungsseite bleibt erreichbar"};
}
