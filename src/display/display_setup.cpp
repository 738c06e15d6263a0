/*
 * Picks the Qt platform at startup from the environment, /sys and /dev, and sets Qt's variables to
 * match; it can also watch for a display to appear on a detached thread. Displays that failed
 * earlier are read from an environment variable and passed to both the choice and the watch.
 */
#include "display/display_setup.h"

#include <cstdlib>
#include <string>
#include <utility>

#include "core/log_ring.h"
#include "core/log_safe_text.h"
#include "core/thread_spawn.h"
#include "display/device_probe.h"
#include "display/display_watch.h"
#include "display/failed_display.h"

namespace {

std::string environment_value(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

DeviceProbe system_probe() {
    return {probe_drm_card, framebuffer_open_error, virtual_terminal_error};
}

}  // namespace

DisplaySetup set_up_display_platform() {
    const DisplayEnvironment environment{environment_value("QT_QPA_PLATFORM"),
                                         environment_value("DISPLAY"),
                                         environment_value("WAYLAND_DISPLAY")};
    std::vector<FailedDisplay> failed =
        parse_failed_displays(environment_value(kFailedDisplayVariable));
    DisplayChoice choice = choose_display(environment, "/sys", "/dev", system_probe(), failed);
    // An empty platform means the user or a desktop session decides, so neither variable is
    // touched then.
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
    return {environment, std::move(choice), std::move(failed)};
}

void watch_for_display(const DisplaySetup& setup, std::function<void()> take_it) {
    spawn_detached(
        [environment = setup.environment, failed = setup.failed, take_it = std::move(take_it)] {
            auto found = wait_for_display(environment, "/sys", "/dev", system_probe(), failed,
                                          kDisplayLookPeriod, std::stop_token());
            // An empty result ends the thread quietly; take_it runs on this worker thread, not on
            // the caller's.
            if (!found) return;
            log_push("[main] Bildschirm erschienen: " + log_safe_text(found->reason) +
                     "; Neustart, um ihn zu nutzen");
            take_it();
        });
}
