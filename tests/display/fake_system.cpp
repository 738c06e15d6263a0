/*
 * Builds lists of path and text pairs that mimic sysfs and /dev entries for DRM cards, connectors
 * and framebuffers, and writes them under a temporary root. FakeSystem creates the sys and dev
 * folders and writes the entries. add can later rewrite files, so code under test sees a change.
 * probe answers device opens from a map keyed by path under dev; a node missing from the map gets
 * facts with no open error.
 */
#include "fake_system.h"

namespace fs = std::filesystem;

namespace {

std::string card(int number) { return "card" + std::to_string(number); }

}  // namespace

// Concatenates in order and keeps duplicates; since add writes in turn, a later entry for the same
// path wins.
Entries join(std::initializer_list<Entries> parts) {
    Entries all;
    for (const Entries& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

Entries render_only_card(int number) {
    // The dev file holds major 226 with the card number as minor, and an empty node is created
    // under dev/dri.
    return {{"sys/class/drm/" + card(number) + "/dev", "226:" + std::to_string(number) + "\n"},
            {"dev/dri/" + card(number), ""}};
}

Entries framebuffer(int number, const std::string& name, const std::string& size, int bits) {
    const std::string dir = "sys/class/graphics/fb" + std::to_string(number) + "/";
    // virtual_size is written as "width,height", such as "1024,768", and each value ends with a
    // newline.
    return {{dir + "name", name + "\n"},
            {dir + "virtual_size", size + "\n"},
            {dir + "bits_per_pixel", std::to_string(bits) + "\n"},
            {"dev/fb" + std::to_string(number), ""}};
}

Entries display_card(int number, int fb) {
    // The dev file reads 226:0 whatever the number. With fb of zero or more, the card's device
    // folder also lists the emulated framebuffer with major 29, and a framebuffer named drmfb at
    // 1280x800 and 32 bits is added.
    Entries entries = {{"sys/class/drm/" + card(number) + "/dev", "226:0\n"},
                       {"dev/dri/" + card(number), ""}};
    if (fb < 0) return entries;
    const std::string fb_name = "fb" + std::to_string(fb);
    entries.push_back({"sys/class/drm/" + card(number) + "/device/graphics/" + fb_name + "/dev",
                       "29:" + std::to_string(fb) + "\n"});
    return join({entries, framebuffer(fb, "drmfb", "1280,800", 32)});
}

Entries without_nodes(Entries entries) {
    // Drops every entry whose path starts with dev/, leaving only the sysfs files.
    std::erase_if(entries, [](const auto& entry) { return entry.first.starts_with("dev/"); });
    return entries;
}

Entries connector(int number, const std::string& name, const std::string& status,
                  const std::string& modes) {
    // Connector folders are named card<number>-<name>, such as card0-HDMI-A-1.
    const std::string dir = "sys/class/drm/" + card(number) + "-" + name + "/";
    // The kernel knows a connector's modes by the time it says it is connected.
    return {{dir + "modes", modes}, {dir + "status", status + "\n"}};
}

std::string with_dev(std::string text, const std::string& dev) {
    // Searches again from the start after each replacement, so every occurrence goes; 5 is the
    // length of "{dev}".
    for (size_t at = text.find("{dev}"); at != std::string::npos; at = text.find("{dev}")) {
        text.replace(at, 5, dev);
    }
    return text;
}

FakeSystem::FakeSystem(const Entries& entries) {
    fs::create_directories(sys);
    fs::create_directories(dev);
    add(entries);
}

void FakeSystem::add(const Entries& entries) const {
    for (const auto& [path, text] : entries) {
        // Paths are relative to the temporary root, so "sys/..." and "dev/..." land in the sys and
        // dev folders.
        const fs::path file = fs::path(root.path()) / path;
        // Parent folders are created first, so an entry may name any depth.
        fs::create_directories(file.parent_path());
        replace_file_text(file, text);
    }
}

DeviceProbe FakeSystem::probe(std::map<std::string, DrmDeviceFacts> answers) const {
    // Answers are keyed by the node's path relative to dev, such as "fb1" for dev/fb1; an unknown
    // node gets an empty open error and true.
    auto answer = [answers, dev = dev](const fs::path& node) {
        auto found = answers.find(node.lexically_relative(dev).string());
        return found != answers.end() ? found->second : DrmDeviceFacts{"", true};
    };
    // The "tty" key only supplies the open error for the terminal look; without it the error is
    // empty.
    auto terminal = [answers] {
        auto found = answers.find("tty");
        return found != answers.end() ? found->second.open_error : std::string();
    };
    // The framebuffer opener reuses the same answers and returns only their open error.
    return {answer, [answer](const fs::path& node) { return answer(node).open_error; }, terminal};
}
