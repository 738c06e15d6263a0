/*
 * Checks how a display that Qt found no screen on is remembered and passed over. choose_display
 * takes a list of FailedDisplay records, each built by failed_display from an earlier choice and
 * Qt's messages. While a record's identity still matches, that display is skipped, and once every
 * candidate is skipped the choice is offscreen and waits for a display. Records travel between
 * starts as text, written by failed_displays_text and read back by parse_failed_displays, and the
 * start helper uses this to replay the restarts of one run. The last test also runs
 * wait_for_display on what is left, to check that only a changed display ends the wait.
 */
#include "display/failed_display.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "display/display_watch.h"
#include "fake_system.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;

// Chooses on the fake system with a probe under which every node opens, passing over the given
// failed displays.
DisplayChoice choice_on(const FakeSystem& system, const std::vector<FailedDisplay>& failed = {}) {
    return choose_display({}, system.sys, system.dev, system.probe({}), failed);
}

// Each case makes a choice, marks it failed, writes `change` over the files and chooses again. An
// unchanged system must wait, and any change must give the same identity as a fresh choice made
// with no failures.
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
    // Cases with no change keep the same identity. A new status, a new mode line, another
    // connector turning connected, a new depth or another device each count as another display.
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
        // Each case must begin with a choice that has an identity; the reason is printed when it
        // does not.
        ASSERT_FALSE(before.identity.empty()) << before.reason;
        const FailedDisplay failed =
            failed_display(before, {"linuxfb: Failed to initialize screen"});
        // An empty change writes nothing, so the files stay as they were.
        system.add(c.change);
        // The only display: passed over while it is the one that failed.
        const DisplayChoice after = choice_on(system, {failed});
        // waits_for_display is true exactly when the only display is still the one that failed.
        EXPECT_EQ(after.waits_for_display, c.same) << before.identity << "\n" << after.reason;
        if (!c.same) {
            // A changed display is chosen just as if nothing had failed.
            EXPECT_EQ(after.identity, choice_on(system).identity);
        }
    }
}

// Here the record goes through its text form first, the same way a restarted program reads it
// back.
TEST(FailedDisplay, TheNextStartRunsOffscreenAndSaysWhich) {
    FakeSystem system(framebuffer(0, "fake", "1024,768", 16));
    const FailedDisplay failed = failed_display(
        choice_on(system), {"Error reading fixed information (Inappropriate ioctl for device)",
                            "linuxfb: Failed to initialize screen"});
    // Handed on through the environment.
    const auto handed_on = parse_failed_displays(failed_displays_text({failed}));
    ASSERT_EQ(handed_on.size(), 1u);

    // With its only framebuffer failed, the choice falls back to offscreen without DRM and keeps
    // waiting. The reason joins both Qt messages with a semicolon.
    const DisplayChoice next = choice_on(system, handed_on);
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
    // An explicit platform gives the same reason with or without the failed list, so a recorded
    // failure never overrides a platform given from outside.
    EXPECT_EQ(choose_display({"linuxfb:fb=/dev/fb0", "", ""}, system.sys, system.dev,
                             system.probe({}), handed_on)
                  .reason,
              given.reason);

    // A variable that carries no display is none.
    EXPECT_TRUE(parse_failed_displays("").empty());
    // Text that lacks the form written by failed_displays_text yields no record at all.
    EXPECT_TRUE(parse_failed_displays("linuxfb:fb=/dev/fb0 without a reason").empty());
}

// The starts of one run: each start after the first is the program starting
// itself again in place, once Qt found no screen on the display chosen before.
struct Starts {
    std::vector<std::string> tried;     // the platforms Qt found no screen on, in turn
    DisplayChoice last;                 // the choice of the start that goes on
    std::vector<FailedDisplay> failed;  // the displays handed on to it
};

// Qt finds no screen on the platforms in `no_screen`.
Starts start(const FakeSystem& system, const DeviceProbe& probe,
             const std::set<std::string>& no_screen) {
    // Each pass reads the failures back from the text, as a restarted program would from its
    // environment, and only then chooses.
    Starts run;
    // Starts empty, so the first pass chooses with no failures.
    std::string variable;
    // More starts than displays would be displays taking turns.
    for (int start = 0; start < 8; ++start) {
        run.failed = parse_failed_displays(variable);
        run.last = choose_display({}, system.sys, system.dev, probe, run.failed);
        // A platform not in no_screen is one where Qt finds a screen, so the run ends there with
        // that choice.
        if (!no_screen.contains(run.last.qt_platform)) break;
        run.tried.push_back(run.last.qt_platform);
        // The failed choice joins the records with the same Qt message each time, and their text
        // becomes the next start's input.
        run.failed.push_back(failed_display(run.last, {"linuxfb: Failed to initialize screen"}));
        variable = failed_displays_text(run.failed);
    }
    return run;
}

// Each case replays a run with start and compares the platforms tried, the final platform and the
// reason, with "{dev}" expanded to the fake /dev root. Cases that end offscreen then also run the
// watch.
TEST(FailedDisplay, EachDisplayWithoutAScreenIsTriedOnceThenTheNextOrOffscreen) {
    // Pieces of the expected reasons, joined per case below.
    const std::string no_screen =
        ": Qt fand keinen Bildschirm (linuxfb: Failed to initialize "
        "screen)";
    const std::string fb0 = "Framebuffer {dev}/fb0 (fake, 1024x768, 16 Bit)";
    const std::string fb1 = "Framebuffer {dev}/fb1 (fake, 1024x768, 16 Bit)";
    const std::string no_drm = ": kein DRM-Gerät mit verbundenem Anschluss nutzbar";
    const std::string waits =
        "; die Einstellungsseite bleibt erreichbar, ein anderer oder veränderter Bildschirm wird "
        "genommen";
    const Entries two_framebuffers =
        join({framebuffer(0, "fake", "1024,768", 16), framebuffer(1, "fake", "1024,768", 16)});
    // card0 is render-only, while card1 is a display card whose driver emulates fb0 and which has
    // a connected connector.
    const Entries card1_on_fb0 = join({render_only_card(0), display_card(1, 0),
                                       connector(1, "HDMI-A-1", "connected", "1280x800\n")});
    struct Case {
        std::string name;
        Entries system;
        std::set<std::string> no_screen;  // platforms; "{dev}" stands for the /dev root
        std::vector<std::string> tried;
        std::string platform;
        std::string reason;
        // For a run that ends offscreen: what then changes, and the platform the
        // watch takes for it.
        Entries change = {};
        std::string watched = {};
    };
    // In the third case the DRM choice on card0 fails as plain linuxfb. The framebuffer fb0 beside
    // it is then chosen, and the card is listed as passed over.
    const std::vector<Case> cases = {
        {"two framebuffers, no screen on the first",
         two_framebuffers,
         {"linuxfb:fb={dev}/fb0"},
         {"linuxfb:fb={dev}/fb0"},
         "linuxfb:fb={dev}/fb1",
         fb1 + no_drm + "; übergangen: " + fb0 + no_screen},
        {"two framebuffers, no screen on either",
         two_framebuffers,
         {"linuxfb:fb={dev}/fb0", "linuxfb:fb={dev}/fb1"},
         {"linuxfb:fb={dev}/fb0", "linuxfb:fb={dev}/fb1"},
         "offscreen",
         "offscreen, " + fb0 + no_screen + "; " + fb1 + no_screen + waits,
         framebuffer(1, "fake", "1024,768", 32),
         "linuxfb:fb={dev}/fb1"},
        {"card0 without a screen, the framebuffer beside it",
         join({display_card(0, -1), connector(0, "HDMI-A-1", "connected", "1920x1080\n"),
               framebuffer(0, "fake", "1024,768", 16)}),
         {"linuxfb"},
         {"linuxfb"},
         "linuxfb:fb={dev}/fb0",
         fb0 + no_drm + "; übergangen: card0, Anschluss HDMI-A-1 verbunden (1920x1080) per DRM" +
             no_screen},
        // Qt opens the card's framebuffer device the same way on its own.
        {"a card's framebuffer without a screen, never again as a framebuffer of its own",
         card1_on_fb0,
         {"linuxfb:fb={dev}/fb0"},
         {"linuxfb:fb={dev}/fb0"},
         "offscreen",
         "offscreen, card1, Anschluss HDMI-A-1 verbunden (1280x800) über {dev}/fb0" + no_screen +
             "; übergangen: card0 (keine Anschlüsse), {dev}/fb0 (Qt fand keinen Bildschirm)" +
             waits,
         connector(1, "HDMI-A-1", "connected", "1920x1080\n"),
         "linuxfb:fb={dev}/fb0"},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSystem system(c.system);
        const std::string dev = system.dev.string();
        DeviceProbe probe = system.probe({});
        std::atomic<int> looks = 0;
        probe.framebuffer = [&looks, open = probe.framebuffer](const std::filesystem::path& node) {
            ++looks;
            return open(node);
        };
        std::set<std::string> no_screen;
        // Case texts write "{dev}" for the temporary /dev root, so platforms are expanded before
        // they are compared.
        for (const std::string& platform : c.no_screen) no_screen.insert(with_dev(platform, dev));
        std::vector<std::string> tried;
        for (const std::string& platform : c.tried) tried.push_back(with_dev(platform, dev));

        const Starts run = start(system, probe, no_screen);
        EXPECT_EQ(run.tried, tried);
        EXPECT_EQ(run.last.qt_platform, with_dev(c.platform, dev));
        EXPECT_EQ(run.last.reason, with_dev(c.reason, dev));
        // Only offscreen runs have a change to watch for.
        if (c.change.empty()) continue;

        // Offscreen, the watch passes over the displays that failed until one changes.
        looks = 0;
        std::stop_source stop;
        // The watch starts from every failure the run collected.
        auto found = std::async(std::launch::async, [&] {
            return wait_for_display({}, system.sys, system.dev, probe, run.failed, 20ms,
                                    stop.get_token());
        });
        // Two framebuffer nodes are opened at each look.
        EXPECT_TRUE(wait_until([&] { return looks >= 6; }, "the watch to look three times"));
        EXPECT_EQ(found.wait_for(0s), std::future_status::timeout) << "a failed display taken";
        system.add(c.change);
        // Stop is requested before the result is asserted, so a failed wait does not leave the
        // watch running while the future's destructor blocks on it.
        const bool taken_in_time = found.wait_for(kWaitBound) == std::future_status::ready;
        stop.request_stop();
        ASSERT_TRUE(taken_in_time) << "the changed display was not taken";
        const auto taken = found.get();
        ASSERT_TRUE(taken.has_value());
        // The watch takes the changed display: fb1 at its new depth in the second case, and the
        // card's fb0 once its connector reports another mode in the fourth.
        EXPECT_EQ(taken->qt_platform, with_dev(c.watched, dev));
    }
}

}  // namespace
