#include "display/drm_sysfs.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

#include "core/ascii_text.h"
#include "core/small_file.h"

namespace fs = std::filesystem;

namespace {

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

// The lines of a file that are not blank; none when it cannot be read.
std::vector<std::string> non_blank_lines(const fs::path& file) {
    const std::string text = read_small_file(file).value_or("");
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line = trim_ascii_space(std::string_view(text).substr(start, end - start));
        if (!line.empty()) lines.emplace_back(line);
        start = end + 1;
    }
    return lines;
}

// The kernel writes "unknown" for a connector it has not probed yet or cannot
// probe; an unreadable status counts as nothing connected.
ConnectorStatus connector_status(const std::string& text) {
    if (text == "connected") return ConnectorStatus::connected;
    if (text == "unknown") return ConnectorStatus::unknown;
    return ConnectorStatus::disconnected;
}

// A card's connectors appear beside it in sysfs as "cardN-<connector>".
DrmCard read_card(const fs::path& drm_class, const std::vector<std::string>& names, int number) {
    DrmCard card{number, {}};
    const std::string prefix = card_name(number) + "-";
    for (const std::string& name : names) {
        if (name.substr(0, prefix.size()) != prefix) continue;
        const fs::path dir = drm_class / name;
        card.connectors.push_back({name.substr(prefix.size()),
                                   connector_status(first_line(dir / "status")),
                                   non_blank_lines(dir / "modes")});
    }
    return card;
}

// "1280x800" from a framebuffer's "1280,800".
std::string framebuffer_size(const fs::path& sysfs_dir) {
    std::string size = first_line(sysfs_dir / "virtual_size");
    std::replace(size.begin(), size.end(), ',', 'x');
    return size;
}

}  // namespace

std::string card_name(int number) { return "card" + std::to_string(number); }

std::vector<DrmCard> read_drm_cards(const fs::path& sys_root) {
    const fs::path drm_class = sys_root / "class" / "drm";
    const std::vector<std::string> names = entry_names(drm_class);
    std::vector<DrmCard> cards;
    for (int number : numbered_entries(drm_class, "card")) {
        cards.push_back(read_card(drm_class, names, number));
    }
    return cards;
}

std::vector<int> framebuffer_numbers(const fs::path& sysfs_folder) {
    return numbered_entries(sysfs_folder, "fb");
}

FramebufferDevice read_framebuffer(const fs::path& sys_root, const fs::path& dev_root, int number) {
    const std::string name = "fb" + std::to_string(number);
    const fs::path dir = sys_root / "class" / "graphics" / name;
    return {dev_root / name, first_line(dir / "name"), framebuffer_size(dir),
            first_line(dir / "bits_per_pixel")};
}
