/*
 * Checks the pure startup decisions against fixed inputs: when demo mode is on, how a display rate
 * becomes a refresh period in milliseconds, the settings hint text, how device names are written
 * as a text list, and how a stored device name maps to an index.
 */
#include "main/logic/startup_logic.h"

#include <gtest/gtest.h>

#include "config/saved_settings.h"

namespace {

// Only an exact "--demo" counts, in any position including the first. Spellings with a value, one
// dash or capitals do not, and neither does the variable flag when it is false.
TEST(DemoDecision, AnyArgumentOrTheVariable) {
    EXPECT_TRUE(demo_requested({"kestrolux", "--demo"}, false));
    EXPECT_TRUE(demo_requested({"--demo"}, false));  // the program path counts too
    EXPECT_TRUE(demo_requested({"kestrolux", "-x", "--demo", "y"}, false));
    EXPECT_TRUE(demo_requested({"kestrolux"}, true));
    EXPECT_FALSE(demo_requested({"kestrolux", "--demo=1", "-demo", "--DEMO"}, false));
}

// The period is 1000 divided by the rate, truncated: 30 gives 33 and 7 gives 142. 240 would give 4
// but is held at 16, and a rate of 0 gives 1000, the same as 1.
TEST(RefreshPeriod, WholeMillisecondsAtLeast16) {
    struct Case {
        uint32_t rate;
        int period;
    };
    for (auto c : {Case{30, 33}, Case{60, 16}, Case{1, 1000}, Case{0, 1000}, Case{25, 40},
                   Case{7, 142}, Case{240, 16}}) {
        EXPECT_EQ(refresh_period_ms(c.rate), c.period) << c.rate;
    }
}

TEST(SettingsHint, AddressPortAndDemoLine) {
    EXPECT_EQ(settings_hint("192.168.1.5", 8080, false), "Konfiguration:\nhttp://192.168.1.5:8080");
    EXPECT_EQ(settings_hint("…", 80, true),
              "Konfiguration:\nhttp://…:80\nTestsignal (kein Audiogerät)");
}

TEST(DeviceList, QuotedAndEscaped) {
    EXPECT_EQ(device_list_text({}), "[]");
    EXPECT_EQ(device_list_text({"hw:0", "USB \"Mic\"\\1"}), R"(["hw:0", "USB \"Mic\"\\1"])");
}

TEST(DeviceIndex, OneBasedOrDefault) {
    const std::vector<std::string> names = {"a", "b"};
    // An empty or unknown name gives 0, and a listed name gives its position plus one.
    EXPECT_EQ(device_index(names, ""), 0);
    EXPECT_EQ(device_index(names, "a"), 1);
    EXPECT_EQ(device_index(names, "b"), 2);
    EXPECT_EQ(device_index(names, "c"), 0);
}

}  // namespace
