#include "display/display_setup.h"

#include <cstdlib>
#include <string>

#include "core/log_ring.h"
#include "core/log_safe_text.h"
#include "display/device_probe.h"
#include "display/display_choice.h"

namespace {

std::string environment_value(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

void set_up_display_platform() {
    const DisplayEnvironment environment{environment_value("QT_QPA_PLATFORM"),
                                         environment_value("DISPLAY"),
                                         environment_value("WAYLAND_DISPLAY")};
    const DisplayChoice choice =
        choose_display(environment, "/sys", "/dev", {probe_drm_card, framebuffer_open_error});
    if (!choice.qt_platform.empty()) {
        ::setenv("QT_QPA_PLATFORM", choice.qt_platform.c_str(), 1);
        // Left over from an older set-up, it would send Qt to card0 whatever was chosen.
        if (choice.qt_fb_drm) {
            ::setenv("QT_QPA_FB_DRM", "1", 1);
        } else {
            ::unsetenv("QT_QPA_FB_DRM");
        }
    }
    log_push("[main] Anzeige: " + log_safe_text(choice.reason));
}
