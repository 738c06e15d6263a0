#pragma once

#include <sys/types.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

// Headless chromium driven over the DevTools protocol on a pipe pair (no
// network port, no extra packages). Dialogs such as confirm() are dismissed.
class CdpBrowser {
  public:
    // Empty when no chromium is installed.
    static std::string find_chromium();

    CdpBrowser(const std::string& chromium, const std::string& profile_dir);
    ~CdpBrowser();
    CdpBrowser(const CdpBrowser&) = delete;
    CdpBrowser& operator=(const CdpBrowser&) = delete;

    // Opens a tab, enables the domains the tests watch, loads the URL and
    // waits for the page's load event. Returns the session id for the other calls.
    std::string open_page(const std::string& url);

    // Waits until the page's main frame has navigated to a URL that starts
    // with `url` and then fired its load event, both after event number
    // `after` (events().size() before the step that navigates). Until then
    // the page that was there may be gone, so nothing may be evaluated in it.
    // False after the time-out.
    bool wait_for_load(const std::string& session, const std::string& url, size_t after,
                       int timeout_ms);

    // Runs a script expression in the page; gives its value (promises awaited).
    nlohmann::json evaluate(const std::string& session, const std::string& expression);

    // Evaluates until the expression gives true; false after the time-out.
    bool wait_for(const std::string& session, const std::string& expression, int timeout_ms);

    nlohmann::json call(const std::string& method, nlohmann::json params = nlohmann::json::object(),
                        const std::string& session = "");

    const std::vector<nlohmann::json>& events() const { return events_; }
    int dialogs_dismissed() const { return dialogs_dismissed_; }

  private:
    void send(const nlohmann::json& message);
    // The next message from the browser, events handled and kept; nothing
    // once `deadline` has passed.
    std::optional<nlohmann::json> receive(std::chrono::steady_clock::time_point deadline);
    // The first event of the session named `method` at or after number
    // `from`, waiting for it until `deadline`; its number, or nothing.
    std::optional<size_t> event_after(const std::string& session, const std::string& method,
                                      size_t from, std::chrono::steady_clock::time_point deadline);

    pid_t pid_ = -1;
    int to_browser_ = -1;
    int from_browser_ = -1;
    int next_id_ = 1;
    std::string pending_;
    std::vector<nlohmann::json> events_;
    int dialogs_dismissed_ = 0;
};
