#include "display/failed_display.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_system.h"

namespace {

DisplayChoice choice_on(const FakeSystem& system) {
    return choose_display({}, system.sys, system.dev, system.probe({}));
}

TEST(FailedDisplay, TheSameDeviceChangedIsAnotherDisplay) {
    const Entries card0_unknown =
        join({display_card(0, -1), connector(0, "Virtual-1", "unknown", "1024x768\n"),
              connector(0, "HDMI-A-1", "disconnected", "")});
    const Entries framebuffer_16 = framebuffer(0, "fake", "1024,768", 16);
    struct Case {
        std::string name;
        Entries before;
        Entries change;  // written over `before`
        bool same;
    };
    const std::vector<Case> cases = {
        {"nothing changed", card0_unknown, {}, true},
        {"nothing changed on a framebuffer", framebuffer_16, {}, true},
        {"the connector is now connected", card0_unknown,
         connector(0, "Virtual-1", "connected", "1024x768\n"), false},
        {"a mode appeared", card0_unknown,
         connector(0, "Virtual-1", "unknown", "1024x768\n800x600\n"), false},
        {"another connector of the card is now connected", card0_unknown,
         connector(0, "HDMI-A-1", "connected", "1920x1080\n"), false},
        {"the framebuffer's depth changed", framebuffer_16, framebuffer(0, "fake", "1024,768", 32),
         false},
        {"another device", framebuffer_16,
         join({display_card(1, 1), connector(1, "HDMI-A-1", "connected", "1280x800\n")}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSystem system(c.before);
        const DisplayChoice before = choice_on(system);
        ASSERT_FALSE(before.identity.empty()) << before.reason;
        const FailedDisplay failed =
            failed_display(before, {"linuxfb: Failed to initialize screen"});
        system.add(c.change);
        const DisplayChoice after = choice_on(system);
        EXPECT_EQ(is_failed_display(after, failed), c.same) << before.identity << "\n"
                                                            << after.identity;
        EXPECT_EQ(avoiding_failed_display(after, failed).waits_for_display, c.same);
    }
}

TEST(FailedDisplay, TheNextStartRunsOffscreenAndSaysWhich) {
    FakeSystem system(framebuffer(0, "fake", "1024,768", 16));
    const FailedDisplay failed = failed_display(
        choice_on(system), {"Error reading fixed information (Inappropriate ioctl for device)",
                            "linuxfb: Failed to initialize screen"});
    // Handed on through the environment.
    const auto handed_on = parse_failed_display(failed_display_text(failed));
    ASSERT_TRUE(handed_on.has_value());

    const DisplayChoice next = avoiding_failed_display(choice_on(system), handed_on);
    EXPECT_EQ(next.qt_platform, "offscreen");
    EXPECT_FALSE(next.qt_fb_drm);
    EXPECT_TRUE(next.waits_for_display);
    EXPECT_EQ(next.reason, "offscreen, Framebuffer " + (system.dev / "fb0").string() +
                               " (fake, 1024x768, 16 Bit): Qt fand keinen Bildschirm (Error "
                               "reading fixed information (Inappropriate ioctl for device); "
                               "linuxfb: Failed to initialize screen); die Einstellungsseite "
                               "bleibt erreichbar, ein anderer oder veränderter Bildschirm wird "
                               "genommen");

    // A platform given from outside is the user's, failed or not.
    const DisplayChoice given =
        choose_display({"linuxfb:fb=/dev/fb0", "", ""}, system.sys, system.dev, system.probe({}));
    EXPECT_EQ(avoiding_failed_display(given, handed_on).reason, given.reason);

    // A variable that carries no display is none.
    EXPECT_FALSE(parse_failed_display("").has_value());
    EXPECT_FALSE(parse_failed_display("linuxfb:fb=/dev/fb0 without a reason").has_value());
}

}  // namespace
