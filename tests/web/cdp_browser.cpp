/*
 * Drives a headless chromium child over the DevTools pipe transport. The constructor spawns it
 * with fds 3 and 4 wired to two pipes; send writes NUL-terminated JSON, and receive splits
 * incoming bytes at each NUL into messages. Every message with a method is kept in events_, which
 * event_after scans by index so callers can wait for events that come after a known point, while
 * call matches replies by the id it assigned. open_page, evaluate and wait_for build on call, and
 * the destructor asks the browser to close and kills it after about five seconds.
 */
#include "cdp_browser.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

// Passed to posix_spawn so chromium inherits the test's environment.
extern char** environ;

std::string CdpBrowser::find_chromium() {
    // Only these two fixed paths are tried, and each must be executable.
    for (const char* path : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
        if (access(path, X_OK) == 0) return path;
    }
    return "";
}

CdpBrowser::CdpBrowser(const std::string& chromium, const std::string& profile_dir) {
    int in_pipe[2];   // we write, the browser reads on fd 3
    int out_pipe[2];  // the browser writes on fd 4, we read
    // With O_CLOEXEC set, the child gets the pipes only through the dup2 copies at fds 3 and 4,
    // because dup2 does not carry the flag over.
    if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 3);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 4);
    // The browser's stdout and stderr go to /dev/null, keeping its chatter out of the test output.
    int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    posix_spawn_file_actions_adddup2(&actions, devnull, 1);
    posix_spawn_file_actions_adddup2(&actions, devnull, 2);
    // --remote-debugging-pipe makes chromium speak the protocol on fds 3 and 4, and
    // --user-data-dir keeps its profile in the given directory.
    std::vector<std::string> args = {chromium,
                                     "--headless",
                                     "--no-sandbox",
                                     "--disable-gpu",
                                     "--disable-quic",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--disable-dev-shm-usage",
                                     "--user-data-dir=" + profile_dir,
                                     "--remote-debugging-pipe",
                                     "about:blank"};
    std::vector<char*> argv;
    // argv points into args, which must stay alive and unchanged until posix_spawn returns.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int rc = posix_spawn(&pid_, chromium.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the child's ends; if it kept the write end of out_pipe, read would never
    // see end of file when the browser exits.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(devnull);
    to_browser_ = in_pipe[1];
    from_browser_ = out_pipe[0];
    if (rc != 0) throw std::runtime_error("cannot start chromium");
}

CdpBrowser::~CdpBrowser() {
    if (pid_ > 0) {
        // send throws if the pipe is already closed; the error is swallowed because a destructor
        // must not throw.
        try {
            send({{"id", next_id_++}, {"method", "Browser.close"}});
        } catch (...) {
        }
        // Fifty checks 100 ms apart give the browser up to about five seconds to exit by itself.
        for (int i = 0; i < 50; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (pid_ > 0) {
            // Killed, then reaped with a blocking waitpid so no zombie is left.
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    if (to_browser_ >= 0) close(to_browser_);
    if (from_browser_ >= 0) close(from_browser_);
}

void CdpBrowser::send(const nlohmann::json& message) {
    // Pipe messages are delimited by one NUL byte; dump escapes control characters, so the text
    // itself holds no NUL.
    std::string text = message.dump() + '\0';
    size_t sent = 0;
    // write may take only part of the text, so the loop continues from where it stopped.
    while (sent < text.size()) {
        ssize_t n = write(to_browser_, text.data() + sent, text.size() - sent);
        if (n <= 0) throw std::runtime_error("browser pipe closed");
        sent += static_cast<size_t>(n);
    }
}

std::optional<nlohmann::json> CdpBrowser::receive(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        // Complete messages already buffered are handed out before reading more, so one read
        // holding several messages serves several calls.
        size_t end = pending_.find('\0');
        if (end != std::string::npos) {
            nlohmann::json message = nlohmann::json::parse(pending_.substr(0, end));
            pending_.erase(0, end + 1);
            // Events carry a method, while replies carry only an id and are not kept.
            if (message.contains("method")) {
                if (message["method"] == "Page.javascriptDialogOpening") {
                    // Answered without waiting: the page is blocked until then.
                    nlohmann::json dismiss = {{"id", next_id_++},
                                              {"method", "Page.handleJavaScriptDialog"},
                                              {"params", {{"accept", false}}}};
                    // With flattened sessions the dismissal must name the session that raised the
                    // dialog.
                    if (message.contains("sessionId")) dismiss["sessionId"] = message["sessionId"];
                    send(dismiss);
                    ++dialogs_dismissed_;
                }
                // The dialog event is kept like any other so tests can still see it.
                events_.push_back(message);
            }
            return message;
        }
        // Remaining time is truncated to whole milliseconds, so 0.4 ms left counts as 0 and gives
        // nothing.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) return std::nullopt;
        pollfd fd{from_browser_, POLLIN, 0};
        // A time-out, an interrupted poll or an error goes back to the top, where the deadline is
        // checked again.
        if (poll(&fd, 1, static_cast<int>(left)) <= 0) continue;
        char buffer[65536];
        ssize_t n = read(from_browser_, buffer, sizeof buffer);
        // End of file means the browser has closed its end or exited.
        if (n <= 0) throw std::runtime_error("browser pipe closed");
        pending_.append(buffer, static_cast<size_t>(n));
    }
}

nlohmann::json CdpBrowser::call(const std::string& method, nlohmann::json params,
                                const std::string& session) {
    // Ids come from the same counter as the dialog dismissals, so a reply can never be mistaken
    // for a dismissal's reply.
    int id = next_id_++;
    nlohmann::json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
    if (!session.empty()) message["sessionId"] = session;
    send(message);
    // Each call gets its own 60 s from the moment it was sent.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        std::optional<nlohmann::json> reply = receive(deadline);
        if (!reply) throw std::runtime_error(method + ": the browser did not answer within 60 s");
        // Replies to other ids, such as dismissals, are skipped; events among them are still
        // stored by receive.
        if (reply->contains("id") && (*reply)["id"] == id) {
            if (reply->contains("error")) {
                throw std::runtime_error(method + ": " + (*reply)["error"].dump());
            }
            return (*reply)["result"];
        }
    }
}

std::optional<size_t> CdpBrowser::event_after(const std::string& session, const std::string& method,
                                              size_t from,
                                              std::chrono::steady_clock::time_point deadline) {
    // Starts at index from and reads more messages whenever the scan reaches the end of events_.
    for (size_t seen = from;; ++seen) {
        while (seen >= events_.size()) {
            if (!receive(deadline)) return std::nullopt;
        }
        const nlohmann::json& event = events_[seen];
        // Browser-level events without a sessionId match the empty session name.
        if (event["method"] == method && event.value("sessionId", "") == session) return seen;
    }
}

bool CdpBrowser::wait_for_load(const std::string& session, const std::string& url, size_t after,
                               int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // from moves past each rejected navigation so the same event is not examined twice.
    for (size_t from = after;;) {
        std::optional<size_t> navigated =
            event_after(session, "Page.frameNavigated", from, deadline);
        if (!navigated) return false;
        from = *navigated + 1;
        const nlohmann::json& frame = events_[*navigated]["params"]["frame"];
        // The main frame has no parent; a frame of the page may navigate too.
        if (frame.contains("parentId") || frame.value("url", "").rfind(url, 0) != 0) continue;
        // The load event must come after the accepted navigation, not from an earlier page.
        return event_after(session, "Page.loadEventFired", from, deadline).has_value();
    }
}

std::string CdpBrowser::open_page(const std::string& url) {
    // flatten makes the browser route the tab's messages by sessionId over this pipe.
    std::string target = call("Target.createTarget", {{"url", "about:blank"}})["targetId"];
    std::string session =
        call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}})["sessionId"];
    call("Runtime.enable", nlohmann::json::object(), session);
    call("Log.enable", nlohmann::json::object(), session);
    call("Page.enable", nlohmann::json::object(), session);
    // Counting events before the navigation keeps an earlier load of about:blank from satisfying
    // the wait.
    const size_t before = events_.size();
    call("Page.navigate", {{"url", url}}, session);
    if (!wait_for_load(session, url, before, 60000)) {
        throw std::runtime_error("the page " + url + " did not load within 60 s");
    }
    return session;
}

nlohmann::json CdpBrowser::evaluate(const std::string& session, const std::string& expression) {
    nlohmann::json result = call(
        "Runtime.evaluate",
        {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}}, session);
    if (result.contains("exceptionDetails")) {
        throw std::runtime_error("script failed: " + result["exceptionDetails"].dump());
    }
    // An expression without a value, such as undefined, gives a null JSON value.
    return result["result"].value("value", nlohmann::json());
}

bool CdpBrowser::wait_for(const std::string& session, const std::string& expression,
                          int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // A time-out of zero or less returns false without evaluating anything.
    while (std::chrono::steady_clock::now() < deadline) {
        // The wrapper turns a thrown error into false and any other value into a boolean, so only
        // a truthy result ends the wait.
        const std::string guarded =
            "(() => { try { return !!(" + expression + "); } catch (e) { return false; } })()";
        if (evaluate(session, guarded) == true) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}
