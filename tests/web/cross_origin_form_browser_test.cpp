#include <gtest/gtest.h>

#include "cdp_browser.h"
#include "server_fixture.h"

namespace {

// A page of another origin (here the settings page opened as "localhost",
// posting to "127.0.0.1") submits a multipart form to the settings API whose
// text field hides a whole second request. Chromium sends it as browsers do;
// neither the form nor the hidden request may change anything.
TEST(CrossOriginBrowser, AMultipartFormFromAnotherPageChangesNothing) {
    const std::string chromium = CdpBrowser::find_chromium();
    if (chromium.empty()) GTEST_SKIP() << "chromium is not installed";

    ServerFixture server;
    const std::string port = std::to_string(server.port());
    const std::string file_before = server.config_file_text();
    TempDir profile;
    CdpBrowser browser(chromium, profile.path());
    const std::string action = "http://127.0.0.1:" + port + "/api/config";
    for (int padding : {0, 4000, 30000}) {
        const std::string page = browser.open_page("http://localhost:" + port + "/");
        const std::string hidden =
            "'x'.repeat(" + std::to_string(padding) +
            ") + '\\n\\nPOST /api/inputs HTTP/1.1\\nHost: 127.0.0.1\\nContent-Length: 10\\n\\n"
            "{\"mask\":9}'";
        const size_t before_submit = browser.events().size();
        browser.evaluate(page,
                         "const form = document.createElement('form');"
                         "form.method = 'POST';"
                         "form.enctype = 'multipart/form-data';"
                         "form.action = '" +
                             action +
                             "';"
                             "const field = document.createElement('textarea');"
                             "field.name = 'x';"
                             "field.value = " +
                             hidden +
                             ";"
                             "form.appendChild(field);"
                             "document.body.appendChild(form);"
                             "form.submit(); true");
        // The submission replaces the page: only the answer's own page, once
        // loaded, can be asked what it shows.
        ASSERT_TRUE(browser.wait_for_load(page, action, before_submit, 60000))
            << "the form's answer did not load (padding " << padding << ")";
        // The browser shows the refusal it got for the form.
        EXPECT_EQ(
            browser.evaluate(page, "document.body.textContent.includes('Origin nicht erlaubt')"),
            true)
            << padding;
        EXPECT_EQ(server.shared().input_mask.load(), 0u) << padding;
        EXPECT_EQ(server.config_file_text(), file_before) << padding;
    }
}

}  // namespace
