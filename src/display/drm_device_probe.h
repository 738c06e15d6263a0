#pragma once

#include <filesystem>

#include "display/display_choice.h"

// Opens a DRM device node read-write, as Qt does, and asks whether it offers
// dumb buffers, the CPU-drawn scan-out buffers the software renderer needs.
DrmDeviceFacts probe_drm_device(const std::filesystem::path& device);
