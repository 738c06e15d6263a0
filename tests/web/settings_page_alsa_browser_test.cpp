#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "alsa_control_rig.h"
#include "cdp_browser.h"
#include "mixer_override.h"
#include "server_fixture.h"

// The page's capture controls over a card with two capture converters, read
// and written by alsa-lib through the control rig.
TEST(SettingsPageBrowser, ControlsOfTheSameNameAreShownAndSetApart) {
    const std::string chromium = CdpBrowser::find_chromium();
    if (chromium.empty()) GTEST_SKIP() << "chromium is not installed";

    AlsaControlRig rig({dual_capture_card()});
    MixerOverride use(rig.mixer());
    ServerFixture server;

    TempDir profile;
    CdpBrowser browser(chromium, profile.path());
    const std::string page =
        browser.open_page("http://127.0.0.1:" + std::to_string(server.port()) + "/");
    ASSERT_TRUE(browser.wait_for(
        page, "document.querySelectorAll('#alsa_controls .ctl').length === 2", 30000));
    EXPECT_EQ(browser.evaluate(page,
                               "Array.from(document.querySelectorAll('#alsa_controls .name'))"
                               ".map(n => n.textContent).join('|')"),
              "Capture|Capture 2");

    // The second row's slider and mute box reach the second converter only.
    browser.evaluate(page,
                     "const row = document.querySelectorAll('#alsa_controls .ctl')[1];"
                     "const slider = row.querySelector('input[type=range]');"
                     "slider.value = '100';"
                     "slider.dispatchEvent(new Event('change'));"
                     "row.querySelector('input[type=checkbox]').click();");
    // The page posts without waiting; the converter shows when both arrived.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline &&
           (rig.values(0, "Capture Volume", 1) != std::vector<long>{31, 31} ||
            rig.values(0, "Capture Switch", 1) != std::vector<long>{0, 0})) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(rig.values(0, "Capture Volume", 1), (std::vector<long>{31, 31}));
    EXPECT_EQ(rig.values(0, "Capture Switch", 1), (std::vector<long>{0, 0}));
    EXPECT_EQ(rig.values(0, "Capture Volume", 0), (std::vector<long>{16, 16}));
    EXPECT_EQ(rig.values(0, "Capture Switch", 0), (std::vector<long>{1, 1}));
}
