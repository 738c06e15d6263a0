#include "system/power_actions.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "core/log_ring.h"
#include "display/failed_display.h"
#include "system/process_run.h"
#include "system/stop_request.h"

extern char** environ;

namespace {

bool ended_with_success(const Result<int>& outcome) {
    return outcome.ok() && WIFEXITED(outcome.value()) && WEXITSTATUS(outcome.value()) == 0;
}

// Other threads may still be working, so no static destructors may run.
[[noreturn]] void end_process(int status) {
    std::fflush(stderr);
    std::fflush(stdout);
    ::_exit(status);
}

// The running image, also once its file was replaced or removed.
constexpr char kRunningImage[] = "/proc/self/exe";

// The path of the program's file. Once the file the running image came from
// was replaced (rebuilt, installed anew) or removed, the kernel names it
// "<path> (deleted)"; a restart runs what is at the path then.
Result<std::string> program_file_path() {
    std::vector<char> buffer(PATH_MAX + 1);
    ssize_t length = ::readlink(kRunningImage, buffer.data(), buffer.size() - 1);
    if (length < 0) return Error{errno_text(errno)};
    std::string path(buffer.data(), static_cast<size_t>(length));
    constexpr std::string_view deleted = " (deleted)";
    std::error_code error;
    if (path.ends_with(deleted) && !std::filesystem::exists(path, error)) {
        path.resize(path.size() - deleted.size());
    }
    return path;
}

// The NUL-separated entries of a file of /proc/self; nothing when it cannot be read.
std::optional<std::vector<std::string>> own_process_entries(const char* path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> entries;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\0', start);
        if (end == std::string::npos) end = text.size();
        entries.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return entries;
}

// The environment this process was started with: the program sets Qt's platform
// variables for its own Qt, and a restart must choose the display afresh, as a
// start does, and not take the old choice for one given from outside.
std::vector<std::string> own_start_environment() {
    if (auto entries = own_process_entries("/proc/self/environ")) return *entries;
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
    return entries;
}

std::vector<char*> pointers_of(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Why the process was not replaced.
enum class NotReplaced { stop_requested, exec_failed };

// Replaces the process by the program's file, or by the running image when no
// file is at its path any more, with the arguments and the environment it was
// started with: without the variables named in `removed`, and with `added`
// ("NAME=value") in place of an entry of the same name. Returns only when the
// process was not replaced: a stop was asked for, or the replacement failed,
// with errno set.
NotReplaced exec_own_start(const std::string& executable, const std::vector<std::string>& added,
                           const std::vector<std::string>& removed = {}) {
    std::vector<std::string> arguments =
        own_process_entries("/proc/self/cmdline").value_or(std::vector<std::string>());
    if (arguments.empty()) arguments.push_back(executable);
    std::vector<char*> argument_pointers = pointers_of(arguments);
    std::vector<std::string> environment = own_start_environment();
    auto remove = [&environment](const std::string& name) {
        std::erase_if(environment,
                      [&name](const std::string& old) { return old.starts_with(name + "="); });
    };
    for (const std::string& name : removed) remove(name);
    for (const std::string& entry : added) {
        remove(entry.substr(0, entry.find('=')));
        environment.push_back(entry);
    }
    std::vector<char*> environment_pointers = pointers_of(environment);

    // The new image must be able to bind the web port and open the devices
    // again, and starts with the signals as a fresh start has them, whichever
    // thread asks for it.
    mark_inherited_fds_cloexec();
    std::fflush(stderr);
    std::fflush(stdout);
    // The last look at the stop: from here on a stop ends the process.
    const StopSignalsAtDefault stop_signals;
    if (stop_signals.stop_was_requested()) return NotReplaced::stop_requested;
    const FreshStartSignals fresh_start;
    ::execve(executable.c_str(), argument_pointers.data(), environment_pointers.data());
    if (errno == ENOENT) {
        ::execve(kRunningImage, argument_pointers.data(), environment_pointers.data());
    }
    return NotReplaced::exec_failed;
}

// A stop was asked for: the main thread ends the program cleanly, giving the
// terminal back and letting a save of the settings finish, and any other
// thread waits for that. The main thread itself, in a handler of the window,
// ends the process at once.
[[noreturn]] void leave_the_end_to_the_stop() {
    if (::gettid() == ::getpid()) end_process(0);
    for (;;) ::pause();
}

}  // namespace

Status run_system_action(const std::string& verb) {
    if (ended_with_success(run_command_waiting({"sudo", "-n", "systemctl", verb}))) {
        return ok_status();
    }
    auto plain = run_command_waiting({"systemctl", verb});
    if (!plain) return plain.error();
    if (ended_with_success(plain)) return ok_status();
    return Error{"systemctl " + verb + ": " + wait_status_text(plain.value())};
}

Status reboot_system() {
    log_push("[power] System-Neustart angefordert.");
    return run_system_action("reboot");
}

void restart_app() {
    log_push("[power] App-Neustart angefordert.");
    if (std::getenv("INVOCATION_ID") != nullptr) end_process(0);

    auto executable = program_file_path();
    if (!executable) {
        log_push("[power] current_exe fehlgeschlagen: " + executable.error().text);
        end_process(0);
    }
    // The person asked for a fresh start: a display that failed is tried again.
    if (exec_own_start(executable.value(), {}, {kFailedDisplayVariable}) ==
        NotReplaced::stop_requested) {
        leave_the_end_to_the_stop();
    }

    log_push("[power] Neustart (exec) fehlgeschlagen: " + errno_text(errno));
    end_process(0);
}

std::optional<Error> restart_in_place(const std::string& entry) {
    auto executable = program_file_path();
    if (!executable) return Error{"current_exe: " + executable.error().text};
    if (exec_own_start(executable.value(), {entry}) == NotReplaced::stop_requested) {
        return std::nullopt;
    }
    return Error{"exec: " + errno_text(errno)};
}

void delayed_restart() {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    restart_app();
}

void delayed_restart_entry() { delayed_restart(); }

bool start_delayed_restart() {
    try {
        std::thread(delayed_restart_entry).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}
