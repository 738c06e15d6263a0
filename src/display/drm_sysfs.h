#pragma once

#include <filesystem>
#include <string>
#include <vector>

// What sysfs tells of the machine's DRM cards and framebuffer devices. Nothing
// here opens a device node.

enum class ConnectorStatus { connected, unknown, disconnected };

struct DrmConnector {
    std::string name;  // as in sysfs without the card: "HDMI-A-1"
    ConnectorStatus status = ConnectorStatus::disconnected;
    std::vector<std::string> modes;  // the preferred one first: "1280x800", "720x480"
};

struct DrmCard {
    int number = 0;
    std::vector<DrmConnector> connectors;
};

struct FramebufferDevice {
    std::filesystem::path node;
    std::string name;  // the driver's name for it, "VESA VGA"
    std::string size;  // "1024x768"
    std::string bits_per_pixel;
};

// "card<number>".
std::string card_name(int number);

// The cards under <sys_root>/class/drm with their connectors, by number.
std::vector<DrmCard> read_drm_cards(const std::filesystem::path& sys_root);

// The numbers of the framebuffer devices "fbN" in a sysfs folder, ascending.
std::vector<int> framebuffer_numbers(const std::filesystem::path& sysfs_folder);

// Framebuffer device fb<number>: its sysfs facts and its node under `dev_root`.
FramebufferDevice read_framebuffer(const std::filesystem::path& sys_root,
                                   const std::filesystem::path& dev_root, int number);
