#pragma once

#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "display/display_choice.h"
#include "temp_dir.h"

// Files of a fake system: path under the temporary root and text.
using Entries = std::vector<std::pair<std::string, std::string>>;

Entries join(std::initializer_list<Entries> parts);

// A DRM card without connectors: a render node such as v3d or vgem.
Entries render_only_card(int number);

Entries framebuffer(int number, const std::string& name, const std::string& size, int bits);

// A display card whose driver emulates the framebuffer device `fb` (-1: none).
Entries display_card(int number, int fb);

// The same files without their device nodes in /dev.
Entries without_nodes(Entries entries);

Entries connector(int number, const std::string& name, const std::string& status,
                  const std::string& modes);

// `text` with every "{dev}" replaced by the /dev root.
std::string with_dev(std::string text, const std::string& dev);

// A sysfs and /dev of the given files in a temporary folder, and answers to
// opening their nodes.
struct FakeSystem {
    TempDir root;
    std::filesystem::path sys = std::filesystem::path(root.path()) / "sys";
    std::filesystem::path dev = std::filesystem::path(root.path()) / "dev";

    explicit FakeSystem(const Entries& entries);

    // Writes the files in turn, each one whole at once, over those of the same path.
    void add(const Entries& entries) const;

    // Nodes not in `answers` (by their path under /dev) open, and cards offer
    // dumb buffers; the key "tty" answers the look for a virtual terminal with
    // its open_error.
    DeviceProbe probe(std::map<std::string, DrmDeviceFacts> answers) const;
};
