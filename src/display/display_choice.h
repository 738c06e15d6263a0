#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// The environment variables that decide before the system is looked at.
struct DisplayEnvironment {
    std::string qt_qpa_platform;  // QT_QPA_PLATFORM; empty when unset
    std::string display;          // DISPLAY
    std::string wayland_display;  // WAYLAND_DISPLAY
};

// What opening a DRM device node tells.
struct DrmDeviceFacts {
    std::string open_error;  // empty when the node opened
    bool dumb_buffers = false;
};

// What opening the device nodes tells: the program opens the real ones, the
// tests give their own answers.
struct DeviceProbe {
    // A DRM card's node.
    std::function<DrmDeviceFacts(const std::filesystem::path& node)> drm_card;
    // A framebuffer device's node, opened read-write: the error, empty when it opened.
    std::function<std::string(const std::filesystem::path& node)> framebuffer;
    // Whether Qt's linuxfb finds a virtual terminal to switch to graphics mode
    // (the foreground one, or the controlling terminal when it is one): empty
    // when it does, otherwise why not.
    std::function<std::string()> virtual_terminal;
};

// The Qt platform the program runs on and why.
struct DisplayChoice {
    // Value for QT_QPA_PLATFORM; empty: leave the environment to Qt as it is
    // (chosen by the user, or a desktop session).
    std::string qt_platform;
    // QT_QPA_FB_DRM=1: Qt's linuxfb draws through DRM dumb buffers, always on
    // /dev/dri/card0. Only meaningful with a chosen platform.
    bool qt_fb_drm = false;
    // What was chosen and why, for the log line.
    std::string reason;
    // Offscreen because no display could be used: one may still appear.
    bool waits_for_display = false;
    // The device of a display the program chose itself, as the log names it:
    // "Framebuffer /dev/fb0 (VESA VGA, 1024x768, 16 Bit)". Empty otherwise.
    std::string device{};
    // The platform with all that sysfs told of the chosen device, every mode of
    // every connector included; empty when the program chose no display itself.
    // The same device changed (a connector now connected, a mode that appeared)
    // gives another text.
    std::string identity{};
};

// A display the program chose itself on which Qt found no screen.
struct FailedDisplay {
    std::string identity;  // DisplayChoice::identity
    std::string why;       // the device and what Qt said, for the log
};

// Chooses the display before Qt starts. An explicit QT_QPA_PLATFORM wins; a
// desktop session (DISPLAY or WAYLAND_DISPLAY) gets a normal window. Otherwise
// a DRM card (in sysfs under `sys_root`, nodes under `dev_root`) with dumb
// buffers and a connector to show on: first the cards with a connected
// connector, then those with a connector whose status is unknown and that
// lists a mode, each in the order of their numbers; card0 through Qt's DRM
// path, any other card through its framebuffer device. Without such a card the
// first framebuffer device that opens, and without one offscreen. A display in
// `failed` that has not changed is passed over, and so is a later candidate
// that gives Qt the same platform (a card's framebuffer device on its own).
// The reason names every card passed over and every failed display with why.
DisplayChoice choose_display(const DisplayEnvironment& environment,
                             const std::filesystem::path& sys_root,
                             const std::filesystem::path& dev_root, const DeviceProbe& probe,
                             const std::vector<FailedDisplay>& failed = {});
