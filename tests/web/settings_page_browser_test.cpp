/*
 * Tests the settings page end to end: each test skips when no chromium is found, otherwise it
 * starts a ServerFixture, opens its root page in a browser driven through CdpBrowser, and reads or
 * acts on the page with JavaScript snippets. The server side is then checked through the stored
 * configuration or the file on disk. LevelFeeder moves the shared levels on its own thread so that
 * the page's status poll sees values change. page_test_config seeds a stored token and a tile
 * entity holding markup. expect_clean_console scans the browser events collected so far for errors
 * and exceptions.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "cdp_browser.h"
#include "config/config_file.h"
#include "core/log_ring.h"
#include "fake_mixer.h"
#include "http_probe.h"
#include "mixer_override.h"
#include "server_fixture.h"
#include "wait_until.h"

namespace {

using nlohmann::json;

// How long a browser step may take on a busy machine: the page's own timers
// (its status poll every 500 ms) and chromium itself are slowed down with it.
constexpr int kWait = 30000;

// If the page inserted this text as HTML, the image would fail to load and its onerror would set
// window.__xss; the first test checks that no img exists and that __xss stays undefined.
const std::string kMarkupEntity = R"(<img src=x onerror="window.__xss=1">)";
// The stored token: the page must show an empty field for it, and a save with that field left
// empty must keep it (checked after the first save).
const std::string kToken = "BROWSER-TOKEN-99";

// Moves the levels the way the loudness thread would while a signal plays.
class LevelFeeder {
  public:
    // stop_ is declared before thread_, so it is initialised before the thread that reads it
    // starts in this initialiser.
    explicit LevelFeeder(SharedState& shared)
        : thread_([this, &shared] {
              for (int step = 0; !stop_; ++step) {
                  {
                      // The object returned by lock() lives only in this inner block, so it is
                      // released before the 100 ms sleep.
                      auto levels = shared.levels.lock();
                      // Momentary swings between -29 and -17 (−23 ± 6). A step of 0.7 rad makes
                      // consecutive values differ, so the page's s_m text changes between polls.
                      // Short-term cycles from -24 to -18 and dBA from 60 to 70.
                      levels->momentary = -23.0f + static_cast<float>(std::sin(step * 0.7)) * 6.0f;
                      levels->short_term = -24.0f + static_cast<float>(step % 7);
                      levels->dba = 60.0f + static_cast<float>(step % 11);
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(100));
              }
          }) {}
    // The loop checks stop_ once per 100 ms sleep, so the join can wait about that long. The
    // feeder must be destroyed before the SharedState it references.
    ~LevelFeeder() {
        stop_ = true;
        thread_.join();
    }

  private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

Config page_test_config() {
    Config config = ServerFixture::default_test_config();
    config.ha_token = kToken;
    config.input_leds[0].entity = kMarkupEntity;
    return config;
}

// Console errors and uncaught exceptions in the events seen so far. A missing
// sound-card route shows as a failed network request, which the page ignores.
void expect_clean_console(const std::vector<json>& events) {
    for (const json& event : events) {
        const std::string method = event.value("method", "");
        EXPECT_NE(method, "Runtime.exceptionThrown") << event.dump();
        if (method == "Runtime.consoleAPICalled") {
            EXPECT_NE(event["params"].value("type", ""), "error") << event.dump();
        }
        if (method == "Log.entryAdded") {
            const json& entry = event["params"]["entry"];
            const std::string url = entry.value("url", "");
            const bool alsa = url.size() >= 9 && url.compare(url.size() - 9, 9, "/api/alsa") == 0;
            if (!alsa) {
                EXPECT_NE(entry.value("level", ""), "error") << event.dump();
            }
        }
    }
}

TEST(SettingsPageBrowser, LoadsShowsLiveValuesEditsTilesAndSaves) {
    const std::string chromium = CdpBrowser::find_chromium();
    if (chromium.empty()) GTEST_SKIP() << "chromium is not installed";

    // synthetic makes the demo banner (#synth) visible, checked below. The two log lines give the
    // log view markup to escape and a failure line to colour.
    ServerFixture server(page_test_config());
    server.shared().synthetic = true;
    // Declared after the server, so it is destroyed first and its thread stops before the shared
    // state goes away.
    LevelFeeder feeder(server.shared());
    log_push("[test] Zeile mit <b>fett</b> & Markup");
    log_push("[inputs] Pull fehlgeschlagen: Verbindung abgelehnt");

    TempDir profile;
    CdpBrowser browser(chromium, profile.path());
    const std::string page =
        browser.open_page("http://127.0.0.1:" + std::to_string(server.port()) + "/");

    // The form is filled from the configuration and the device list.
    ASSERT_TRUE(
        browser.wait_for(page, "document.getElementById('fft_size').value === '2048'", kWait));
    EXPECT_EQ(browser.evaluate(page, "document.getElementById('colormap').value"), "inferno");
    EXPECT_EQ(browser.evaluate(page, "document.getElementById('fft_device').options.length"), 3);
    // The token itself never reaches the field; only the placeholder says that one is set.
    EXPECT_EQ(browser.evaluate(page, "document.getElementById('ha_token').value"), "");
    EXPECT_EQ(browser.evaluate(page, "document.getElementById('ha_token').placeholder"),
              "gesetzt – leer lassen zum Behalten");

    // Live values arrive and change; the demo banner shows.
    ASSERT_TRUE(
        browser.wait_for(page, "document.getElementById('s_m').textContent !== '—'", kWait));
    // Reads one value and waits for a different one, proving the poll keeps running. first.dump()
    // yields a quoted JSON string, which is also a valid JavaScript literal for the comparison.
    const json first = browser.evaluate(page, "document.getElementById('s_m').textContent");
    EXPECT_TRUE(browser.wait_for(
        page, "document.getElementById('s_m').textContent !== " + first.dump(), kWait));
    EXPECT_EQ(browser.evaluate(page, "getComputedStyle(document.getElementById('synth')).display"),
              "block");
    EXPECT_EQ(
        browser.evaluate(page, "getComputedStyle(document.getElementById('restart')).display"),
        "none");

    // An entity id with markup is text, never markup.
    EXPECT_EQ(browser.evaluate(page, "document.querySelector('#leds .entity').value"),
              kMarkupEntity);
    EXPECT_EQ(browser.evaluate(page, "document.querySelectorAll('img').length"), 0);
    EXPECT_EQ(browser.evaluate(page, "typeof window.__xss"), "undefined");

    // The log shows markup as text and colours failures.
    ASSERT_TRUE(browser.wait_for(
        page, "document.getElementById('log').textContent.includes('<b>fett</b> & Markup')",
        kWait));
    EXPECT_EQ(browser.evaluate(page, "document.querySelectorAll('#log b').length"), 0);
    EXPECT_EQ(browser.evaluate(page,
                               "Array.from(document.querySelectorAll('#log .err'))"
                               ".some(d => d.textContent.includes('Pull fehlgeschlagen'))"),
              true);

    // Tiles: add one, delete the second, then change a field and save.
    EXPECT_EQ(browser.evaluate(page, "document.querySelectorAll('#leds .led').length"), 4);
    browser.evaluate(page, "document.getElementById('add_led').click()");
    EXPECT_EQ(browser.evaluate(page, "document.querySelectorAll('#leds .led').length"), 5);
    // The new fifth tile gets index 4 and colour #3882f6 by default.
    EXPECT_EQ(browser.evaluate(page, "document.querySelectorAll('#leds .index')[4].value"), "4");
    EXPECT_EQ(browser.evaluate(page, "document.querySelectorAll('#leds .color')[4].value"),
              "#3882f6");
    // The entity gets surrounding spaces, then the second tile is deleted. Below, the saved tiles
    // show the trimmed entity at position 3 with index 4, and the former third tile at position 1
    // with index 2, so indices are not renumbered.
    browser.evaluate(page,
                     "document.querySelectorAll('#leds .entity')[4].value = ' binary_sensor.neu ';"
                     "document.querySelectorAll('#leds .led')[1].querySelector('button').click()");
    EXPECT_EQ(browser.evaluate(page, "document.querySelectorAll('#leds .led').length"), 4);
    browser.evaluate(page,
                     "document.getElementById('db_floor').value = '-71';"
                     "document.getElementById('save').click()");
    // The save is asynchronous; only once the message shows is the file on disk read.
    ASSERT_TRUE(browser.wait_for(
        page, "document.getElementById('msg').textContent === '✓ gespeichert'", kWait));

    // Parses the file on disk rather than the in-memory config, so what was written is what gets
    // checked.
    Result<Config> saved = config_deserialize(server.config_file_text());
    ASSERT_TRUE(saved.ok()) << saved.error().text;
    EXPECT_EQ(saved.value().db_floor, -71.0f);
    EXPECT_EQ(saved.value().ha_token, kToken);
    ASSERT_EQ(saved.value().input_leds.size(), 4u);
    EXPECT_EQ(saved.value().input_leds[0].entity, kMarkupEntity);
    EXPECT_EQ(saved.value().input_leds[1].index, 2u);
    EXPECT_EQ(saved.value().input_leds[3].entity, "binary_sensor.neu");
    EXPECT_EQ(saved.value().input_leds[3].index, 4u);
    EXPECT_FALSE(server.shared().restart_needed.load());

    // Checks the events up to here, before the refused save that follows.
    expect_clean_console(browser.events());

    // A field that holds no number is refused by the program and says so.
    browser.evaluate(page,
                     "document.getElementById('dba_cal').value = '';"
                     "document.getElementById('save').click()");
    EXPECT_TRUE(browser.wait_for(
        page, "document.getElementById('msg').textContent.startsWith('Fehler: ')", kWait));
    // The refused save leaves the stored config equal to what the earlier successful save wrote.
    EXPECT_EQ(saved.value(), server.stored_config());

    // Cancelling a power action sends nothing.
    browser.evaluate(page, "document.getElementById('power_poweroff').click()");
    // The browser helper dismissed the confirm dialog, and an empty #pmsg shows that no power
    // request answer came back.
    EXPECT_EQ(browser.dialogs_dismissed(), 1);
    EXPECT_EQ(browser.evaluate(page, "document.getElementById('pmsg').textContent"), "");
}

TEST(SettingsPageBrowser, SavingKeepsWhatWasChangedElsewhere) {
    const std::string chromium = CdpBrowser::find_chromium();
    if (chromium.empty()) GTEST_SKIP() << "chromium is not installed";

    // Two fake cards, so the page's #alsa_card selector gets exactly two options.
    MixerOverride cards(std::make_shared<FakeMixer>(
        std::vector<FakeCard>{FakeCard{0, "Onboard", "", {}}, FakeCard{1, "USB Audio", "", {}}}));
    ServerFixture server;
    TempDir profile;
    CdpBrowser browser(chromium, profile.path());
    const std::string page =
        browser.open_page("http://127.0.0.1:" + std::to_string(server.port()) + "/");
    ASSERT_TRUE(
        browser.wait_for(page, "document.getElementById('fft_size').value === '2048'", kWait));
    ASSERT_TRUE(
        browser.wait_for(page, "document.getElementById('alsa_card').options.length === 2", kWait));

    // The card chosen on the page's own selector survives the next save.
    browser.evaluate(page,
                     "const card = document.getElementById('alsa_card');"
                     "card.value = '1'; card.dispatchEvent(new Event('change'))");
    ASSERT_TRUE(wait_until([&] { return server.stored_config().alsa_card == 1; },
                           "the card chosen on the page to be stored",
                           std::chrono::milliseconds(kWait)));

    // Another client changes a field the page shows and one it does not.
    json changed = json::parse(send_raw(server.port(), request_text("GET", "/api/config")).body);
    // db_ceil is shown on the page and web_port is not. The expectations after the page's save
    // hold only if that save does not replace these fields, or alsa_card, with values the page had
    // before.
    changed["db_ceil"] = -7;
    changed["web_port"] = 8099;
    ASSERT_EQ(send_raw(server.port(), request_text("POST", "/api/config", changed.dump())).status,
              200);

    // Saving another field on the page keeps all of it.
    browser.evaluate(page,
                     "document.getElementById('lufs_target').value = '-18';"
                     "document.getElementById('save').click()");
    ASSERT_TRUE(browser.wait_for(
        page, "document.getElementById('msg').textContent === '✓ gespeichert'", kWait));
    Config stored = server.stored_config();
    EXPECT_EQ(stored.lufs_target, -18.0f);
    EXPECT_EQ(stored.alsa_card, 1);
    EXPECT_EQ(stored.db_ceil, -7.0f);
    EXPECT_EQ(stored.web_port, 8099);

    expect_clean_console(browser.events());
}

TEST(SettingsPageBrowser, ANewHomeAssistantAddressAsksForTheTokenAgain) {
    const std::string chromium = CdpBrowser::find_chromium();
    if (chromium.empty()) GTEST_SKIP() << "chromium is not installed";

    Config start = ServerFixture::default_test_config();
    // No port in this address; the one typed below differs only by :8123.
    start.ha_url = "http://homeassistant.local";
    start.ha_token = kToken;
    ServerFixture server(start);
    TempDir profile;
    CdpBrowser browser(chromium, profile.path());
    const std::string page =
        browser.open_page("http://127.0.0.1:" + std::to_string(server.port()) + "/");
    ASSERT_TRUE(
        browser.wait_for(page, "document.getElementById('fft_size').value === '2048'", kWait));
    const std::string token_placeholder = "document.getElementById('ha_token').placeholder";

    // Another port is another server: the stored token is not given to it.
    browser.evaluate(page,
                     "document.getElementById('ha_url').value = 'http://homeassistant.local:8123';"
                     "document.getElementById('save').click()");
    // The save is refused with this message, and the whole stored Config must still equal start.
    ASSERT_TRUE(browser.wait_for(page,
                                 "document.getElementById('msg').textContent === 'Fehler: Home "
                                 "Assistant URL geändert – Token erneut eingeben'",
                                 kWait));
    EXPECT_EQ(browser.evaluate(page, token_placeholder), "Token erneut eingeben");
    EXPECT_EQ(server.stored_config(), start);

    // With the token typed again the save goes through, and the field is empty again.
    browser.evaluate(page,
                     "document.getElementById('ha_token').value = 'NEW-TOKEN-7';"
                     "document.getElementById('save').click()");
    // With a new token typed, the new URL and token are stored, and the field is cleared again
    // with its "set" placeholder restored.
    ASSERT_TRUE(browser.wait_for(
        page, "document.getElementById('msg').textContent === '✓ gespeichert'", kWait));
    EXPECT_EQ(server.stored_config().ha_url, "http://homeassistant.local:8123");
    EXPECT_EQ(server.stored_config().ha_token, "NEW-TOKEN-7");
    EXPECT_EQ(browser.evaluate(page, "document.getElementById('ha_token').value"), "");
    EXPECT_EQ(browser.evaluate(page, token_placeholder), "gesetzt – leer lassen zum Behalten");
}

}  // namespace
