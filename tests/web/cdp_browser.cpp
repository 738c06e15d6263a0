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

extern char** environ;

std::string CdpBrowser::find_chromium() {
    for (const char* path : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
        if (access(path, X_OK) == 0) return path;
    }
    return "";
}

CdpBrowser::CdpBrowser(const std::string& chromium, const std::string& profile_dir) {
    int in_pipe[2];   // we write, the browser reads on fd 3
    int out_pipe[2];  // the browser writes on fd 4, we read
    if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 3);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 4);
    int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    posix_spawn_file_actions_adddup2(&actions, devnull, 1);
    posix_spawn_file_actions_adddup2(&actions, devnull, 2);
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
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int rc = posix_spawn(&pid_, chromium.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(devnull);
    to_browser_ = in_pipe[1];
    from_browser_ = out_pipe[0];
    if (rc != 0) throw std::runtime_error("cannot start chromium");
}

CdpBrowser::~CdpBrowser() {
    if (pid_ > 0) {
        try {
            send({{"id", next_id_++}, {"method", "Browser.close"}});
        } catch (...) {
        }
        for (int i = 0; i < 50; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    if (to_browser_ >= 0) close(to_browser_);
    if (from_browser_ >= 0) close(from_browser_);
}

void CdpBrowser::send(const nlohmann::json& message) {
    std::string text = message.dump() + '\0';
    size_t sent = 0;
    while (sent < text.size()) {
        ssize_t n = write(to_browser_, text.data() + sent, text.size() - sent);
        if (n <= 0) throw std::runtime_error("browser pipe closed");
        sent += static_cast<size_t>(n);
    }
}

nlohmann::json CdpBrowser::receive(int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        size_t end = pending_.find('\0');
        if (end != std::string::npos) {
            std::string message = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return nlohmann::json::parse(message);
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) throw std::runtime_error("browser did not answer in time");
        pollfd fd{from_browser_, POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(left)) <= 0) continue;
        char buffer[65536];
        ssize_t n = read(from_browser_, buffer, sizeof buffer);
        if (n <= 0) throw std::runtime_error("browser pipe closed");
        pending_.append(buffer, static_cast<size_t>(n));
    }
}

nlohmann::json CdpBrowser::call(const std::string& method, nlohmann::json params,
                                const std::string& session) {
    int id = next_id_++;
    nlohmann::json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
    if (!session.empty()) message["sessionId"] = session;
    send(message);
    for (;;) {
        nlohmann::json reply = receive(20000);
        if (reply.contains("id") && reply["id"] == id) {
            if (reply.contains("error")) {
                throw std::runtime_error(method + ": " + reply["error"].dump());
            }
            return reply["result"];
        }
        if (reply.contains("method")) {
            if (reply["method"] == "Page.javascriptDialogOpening") {
                // Answered without waiting: the page is blocked until then.
                nlohmann::json dismiss = {{"id", next_id_++},
                                          {"method", "Page.handleJavaScriptDialog"},
                                          {"params", {{"accept", false}}}};
                if (reply.contains("sessionId")) dismiss["sessionId"] = reply["sessionId"];
                send(dismiss);
                ++dialogs_dismissed_;
            }
            events_.push_back(std::move(reply));
        }
    }
}

std::string CdpBrowser::open_page(const std::string& url) {
    std::string target = call("Target.createTarget", {{"url", "about:blank"}})["targetId"];
    std::string session =
        call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}})["sessionId"];
    call("Runtime.enable", nlohmann::json::object(), session);
    call("Log.enable", nlohmann::json::object(), session);
    call("Page.enable", nlohmann::json::object(), session);
    call("Page.navigate", {{"url", url}}, session);
    return session;
}

nlohmann::json CdpBrowser::evaluate(const std::string& session, const std::string& expression) {
    nlohmann::json result = call(
        "Runtime.evaluate",
        {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}}, session);
    if (result.contains("exceptionDetails")) {
        throw std::runtime_error("script failed: " + result["exceptionDetails"].dump());
    }
    return result["result"].value("value", nlohmann::json());
}

bool CdpBrowser::wait_for(const std::string& session, const std::string& expression,
                          int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string guarded =
            "(() => { try { return !!(" + expression + "); } catch (e) { return false; } })()";
        if (evaluate(session, guarded) == true) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}
