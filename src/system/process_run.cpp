/*
 * Starts commands with posix_spawnp and waits for them, and prepares the signal state for
 * replacing the process. Both run functions go through spawn, which first marks every inherited
 * descriptor above 2 close-on-exec and gives the child default signal actions and an empty mask
 * through SpawnAttributes. run_command_waiting blocks in waitpid. run_command_capturing routes
 * standard output into a pipe, reads it until a deadline, then polls for the exit and kills the
 * command once time is up.
 */
#include "system/process_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>
#include <thread>

#include "core/file_descriptor.h"

extern char** environ;

namespace {

class SpawnActions {
  public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_;
};

// A command's signals as a fresh start has them: every one at its default
// action, none blocked.
class SpawnAttributes {
  public:
    SpawnAttributes() {
        posix_spawnattr_init(&attributes_);
        sigset_t all;
        sigfillset(&all);
        posix_spawnattr_setsigdefault(&attributes_, &all);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes_, &none);
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    const posix_spawnattr_t* get() const { return &attributes_; }

  private:
    posix_spawnattr_t attributes_;
};

// The pointers point into argv's strings, so argv must outlive the result; the trailing null ends
// the list as exec expects.
std::vector<char*> c_argv(const std::vector<std::string>& argv) {
    std::vector<char*> pointers;
    pointers.reserve(argv.size() + 1);
    for (const auto& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// Used when close_range fails: each entry of /proc/self/fd gets FD_CLOEXEC added, except
// descriptors 0 to 2, the directory's own descriptor, and names that are not a whole number.
void mark_cloexec_by_walking_proc() {
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) return;
    int own = ::dirfd(dir);
    while (dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        int fd = -1;
        auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), fd);
        // "12" parses fully and is marked; "." and ".." fail from_chars and are skipped.
        if (ec != std::errc() || end != name.data() + name.size() || fd <= 2 || fd == own) continue;
        int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
    ::closedir(dir);
}

Result<pid_t> spawn(const std::vector<std::string>& argv, posix_spawn_file_actions_t* actions) {
    if (argv.empty()) return Error{"leerer Befehl"};
    mark_inherited_fds_cloexec();
    auto pointers = c_argv(argv);
    const SpawnAttributes attributes;
    pid_t pid = 0;
    int rc = ::posix_spawnp(&pid, pointers[0], actions, attributes.get(), pointers.data(), environ);
    // posix_spawnp returns the error number itself rather than setting errno, hence
    // errno_text(rc).
    if (rc != 0) return Error{errno_text(rc)};
    return pid;
}

int wait_blocking(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

}  // namespace

void mark_inherited_fds_cloexec() {
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
    mark_cloexec_by_walking_proc();
}

FreshStartSignals::FreshStartSignals() {
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    // SIGKILL, SIGSTOP and the C library's own signals refuse; they need nothing.
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        // changed_ records which signals really took the default action, so the destructor
        // restores only those, from actions_.
        changed_[signal_number] =
            ::sigaction(signal_number, &default_action, &actions_[signal_number]) == 0;
    }
    sigset_t none;
    sigemptyset(&none);
    ::pthread_sigmask(SIG_SETMASK, &none, &mask_);
}

// errno is kept so that a caller reading it after a failed execve still sees that failure, not one
// from the restore.
FreshStartSignals::~FreshStartSignals() {
    const int error = errno;
    ::pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        if (changed_[signal_number]) ::sigaction(signal_number, &actions_[signal_number], nullptr);
    }
    errno = error;
}

std::string wait_status_text(int wait_status) {
    if (WIFEXITED(wait_status)) return "exit status: " + std::to_string(WEXITSTATUS(wait_status));
    if (WIFSIGNALED(wait_status)) {
        int signal_number = WTERMSIG(wait_status);
        // sigabbrev_np gives the name without the SIG prefix, or null for an unknown number, which
        // leaves the number alone.
        const char* name = ::sigabbrev_np(signal_number);
        std::string text = "signal: " + std::to_string(signal_number);
        if (name != nullptr) text += std::string(" (SIG") + name + ")";
        return text;
    }
    return "wait status: " + std::to_string(wait_status);
}

// The result is the raw wait status, not the exit code; callers decode it, as wait_status_text
// does.
Result<int> run_command_waiting(const std::vector<std::string>& argv) {
    auto pid = spawn(argv, nullptr);
    if (!pid) return pid.error();
    return wait_blocking(pid.value());
}

Result<CommandOutput> run_command_capturing(const std::vector<std::string>& argv,
                                            std::chrono::milliseconds timeout,
                                            size_t output_limit) {
    int ends[2];
    // Both ends are close-on-exec; the child's descriptor 1 comes from dup2, which clears the
    // flag, so of the pipe only its standard output stays open in the child.
    if (::pipe2(ends, O_CLOEXEC) != 0) return Error{errno_text(errno)};
    FileDescriptor read_end(ends[0]);
    FileDescriptor write_end(ends[1]);

    SpawnActions actions;
    posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), 1);
    posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
    auto pid = spawn(argv, actions.get());
    // The parent's write end must close right after the spawn, or the read loop never sees end of
    // file, because the pipe would still have a writer.
    write_end.reset();
    if (!pid) return pid.error();

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto remaining_ms = [&] {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        return left.count() < 0 ? 0 : static_cast<int>(left.count());
    };

    CommandOutput result;
    bool open = true;
    char buffer[4096];
    // Drain the pipe until the command closes it, so that a chatty command never
    // blocks on a full pipe while we wait for it.
    while (open) {
        int left = remaining_ms();
        if (left == 0) break;
        pollfd waiting{read_end.get(), POLLIN, 0};
        int ready = ::poll(&waiting, 1, left);
        if (ready < 0 && errno == EINTR) continue;
        // Zero is poll's timeout and a negative value another error: both stop reading and go on
        // to the wait, which kills the command once the deadline has passed.
        if (ready <= 0) break;
        ssize_t got = ::read(read_end.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            open = false;
            break;
        }
        // room is what output_limit still allows; once it is 0, reads go on but are dropped.
        // Example: limit 65536, 65000 kept, 4096 read, 536 appended.
        size_t room = output_limit - std::min(output_limit, result.standard_output.size());
        result.standard_output.append(buffer, std::min(room, static_cast<size_t>(got)));
    }

    // The command may have closed its output and still be running.
    while (true) {
        int status = 0;
        // WNOHANG lets the deadline apply to the exit as well, checked every 5 ms.
        pid_t done = ::waitpid(pid.value(), &status, WNOHANG);
        if (done == pid.value()) {
            result.wait_status = status;
            return result;
        }
        if (done < 0 && errno != EINTR) return Error{errno_text(errno)};
        if (remaining_ms() == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid.value(), SIGKILL);
    // Reaps the killed child so that no zombie remains; its status is not used.
    wait_blocking(pid.value());
    return Error{"Zeitüberschreitung"};
}
