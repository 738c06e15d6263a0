/*
 * Runs wait_for_display on its own thread against a FakeSystem and checks when it hands back a
 * choice. The probe's framebuffer opener is wrapped to count looks, so a test can wait until the
 * watch has polled a few times at its 20 ms interval before it changes any files. A future that is
 * still not ready at that point shows nothing was taken. Writing new files into the fake sysfs is
 * what makes a display appear or change, and each test ends the watch through a stop request.
 */
#include "display/display_watch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

#include "display/failed_display.h"
#include "fake_system.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;

// Generous upper limit for waits on the watch thread, so a slow machine does not fail a test while
// a hung watch still does.
constexpr auto kBound = 30s;

TEST(DisplayWatch, TakesAConnectorThatBecomesConnected) {
    // A framebuffer that never opens makes every look visible through the probe.
    FakeSystem system(join({display_card(0, -1), connector(0, "HDMI-A-1", "disconnected", ""),
                            framebuffer(1, "locked", "640,480", 16)}));
    // Only fb1 gets an answer, an open that fails with this error; every other node opens, since
    // the fake's probe gives that for paths missing from the map.
    DeviceProbe probe = system.probe({{"fb1", {"Permission denied", false}}});
    std::atomic<int> looks = 0;
    // Wraps the fake's opener, captured by value as refuse, so every call is counted before it is
    // passed on.
    probe.framebuffer = [&looks, refuse = probe.framebuffer](const std::filesystem::path& node) {
        ++looks;
        return refuse(node);
    };

    std::stop_source stop;
    // launch::async puts the watch on its own thread; the future's destructor waits for that
    // thread, so the watch must end before the test returns.
    auto found = std::async(std::launch::async, [&] {
        return wait_for_display({}, system.sys, system.dev, probe, {}, 20ms, stop.get_token());
    });
    // Two looks while the connector is still disconnected prove the watch polled and passed over
    // that state before anything changed.
    ASSERT_TRUE(wait_until([&] { return looks >= 2; }, "the watch to look twice", kBound));
    EXPECT_EQ(found.wait_for(0s), std::future_status::timeout) << "taken while nothing is shown";

    // Rewrites the connector's status and modes files in place, so the watch's next look finds it
    // connected.
    system.add(connector(0, "HDMI-A-1", "connected", "1920x1080\n"));
    ASSERT_EQ(found.wait_for(kBound), std::future_status::ready)
        << "the connected connector was not taken";
    const auto choice = found.get();
    ASSERT_TRUE(choice.has_value());
    // The DRM connector is taken through plain linuxfb with no fb= node; the reason names
    // QT_QPA_FB_DRM instead.
    EXPECT_EQ(choice->qt_platform, "linuxfb");
    EXPECT_EQ(choice->reason,
              "card0, Anschluss HDMI-A-1 verbunden (1920x1080): Qt zeichnet per DRM (linuxfb, "
              "QT_QPA_FB_DRM=1)");
    stop.request_stop();
}

// The failed record comes from choose_display on the unchanged system, so its identity is that of
// fb0 at depth 16.
TEST(DisplayWatch, PassesOverTheFailedDisplayUntilItChanges) {
    FakeSystem system(framebuffer(0, "fake", "1024,768", 16));
    DeviceProbe probe = system.probe({});
    std::atomic<int> looks = 0;
    probe.framebuffer = [&looks, open = probe.framebuffer](const std::filesystem::path& node) {
        ++looks;
        return open(node);
    };
    const FailedDisplay failed = failed_display(choose_display({}, system.sys, system.dev, probe),
                                                {"linuxfb: Failed to initialize screen"});
    // Resets the count so that the opens made by choose_display above are not taken for looks of
    // the watch.
    looks = 0;

    std::stop_source stop;
    auto found = std::async(std::launch::async, [&] {
        return wait_for_display({}, system.sys, system.dev, probe, {failed}, 20ms,
                                stop.get_token());
    });
    // Three looks while the failed framebuffer is unchanged must all pass it over.
    ASSERT_TRUE(wait_until([&] { return looks >= 3; }, "the watch to look three times", kBound));
    EXPECT_EQ(found.wait_for(0s), std::future_status::timeout) << "the failed display was taken";

    // Changing only the depth from 16 to 32 bits gives fb0 a new identity, which the failed record
    // no longer matches.
    system.add(framebuffer(0, "fake", "1024,768", 32));
    ASSERT_EQ(found.wait_for(kBound), std::future_status::ready)
        << "the changed framebuffer was not taken";
    const auto choice = found.get();
    ASSERT_TRUE(choice.has_value());
    EXPECT_EQ(choice->qt_platform, "linuxfb:fb=" + (system.dev / "fb0").string());
    EXPECT_NE(choice->identity, failed.identity);
    stop.request_stop();
}

// With an empty system and a one-hour interval, only the stop request can end the watch, not a
// look that finds something.
TEST(DisplayWatch, EndsWithoutAChoiceWhenStopped) {
    FakeSystem system({});
    std::stop_source stop;
    auto found = std::async(std::launch::async, [&] {
        return wait_for_display({}, system.sys, system.dev, system.probe({}), {}, 1h,
                                stop.get_token());
    });
    stop.request_stop();
    ASSERT_EQ(found.wait_for(kBound), std::future_status::ready) << "the watch did not stop";
    // A stopped watch returns an empty optional, not a choice.
    EXPECT_FALSE(found.get().has_value());
}

}  // namespace
