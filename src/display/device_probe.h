#pragma once

#include <filesystem>
#include <string>

#include "display/display_choice.h"

// Opens a DRM card's node read-write, as Qt does, and asks whether it offers
// dumb buffers, the CPU-drawn scan-out buffers the software renderer needs.
DrmDeviceFacts probe_drm_card(const std::filesystem::path& node);

// Opens a framebuffer device's node read-write, as Qt does: the error, empty
// when it opened.
std::string framebuffer_open_error(const std::filesystem::path& node);

// Looks for a virtual terminal where Qt's linuxfb looks for the one it switches
// to graphics mode: /dev/tty0 (the foreground one, root only), then /dev/tty
// (the controlling terminal, when it is a virtual one). Empty when one is
// found, otherwise what each gave.
std::string virtual_terminal_error();
