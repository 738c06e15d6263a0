#include "system/power_actions.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>
#include <vector>

#include "core/log_ring.h"
#include "system/process_run.h"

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

Result<std::string> own_executable_path() {
    std::vector<char> buffer(PATH_MAX + 1);
    ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length < 0) return Error{errno_text(errno)};
    return std::string(buffer.data(), static_cast<size_t>(length));
}

// The arguments this process was started with, the program name included.
std::vector<std::string> own_arguments() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\0', start);
        if (end == std::string::npos) end = text.size();
        arguments.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return arguments;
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

    auto executable = own_executable_path();
    if (!executable) {
        log_push("[power] current_exe fehlgeschlagen: " + executable.error().text);
        end_process(0);
    }
    std::vector<std::string> arguments = own_arguments();
    if (arguments.empty()) arguments.push_back(executable.value());
    std::vector<char*> pointers;
    for (auto& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);

    // The new image must be able to bind the web port and open the devices again.
    mark_inherited_fds_cloexec();
    std::fflush(stderr);
    std::fflush(stdout);
    ::execv(executable.value().c_str(), pointers.data());

    log_push("[power] Neustart (exec) fehlgeschlagen: " + errno_text(errno));
    end_process(1);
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
