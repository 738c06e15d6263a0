/*
 * Starts the real program as a child process for whole-program tests, gathers its standard error,
 * and can stop it for a while, wait for its end or kill it. free_loopback_port picks a listening
 * port outside the kernel's ephemeral range before the program starts. RunningProgram forks and
 * execs the binary; reads go through read_some, which appends to one string that read_until
 * searches from a given offset. wait_exit and kill both record the wait status, so the child is
 * reaped once and later calls only return that status.
 */
#include "program_run.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>
#include <utility>

namespace {

// The kernel's range of ports for the local end of outgoing connections.
std::pair<int, int> ephemeral_port_range() {
    std::ifstream file("/proc/sys/net/ipv4/ip_local_port_range");
    // These values are kept when the file cannot be opened.
    int low = 32768, high = 60999;
    file >> low >> high;
    return {low, high};
}

// Whether a listener on every address could take the port now, as the program's does.
bool port_bindable(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    // SO_REUSEADDR is set, as on a listener, so ports that earlier connections left in TIME_WAIT
    // still count as free.
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port));
    // The socket is closed right away, so the answer only holds for this moment.
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

}  // namespace

int free_loopback_port() {
    // Not from the ephemeral range: until the program binds it, such a port can
    // become the local end of any connection on the machine (tests run side by
    // side), and the program's listener then fails.
    auto [low, high] = ephemeral_port_range();
    // The port is taken below the ephemeral range; with 32768–60999 that is 20000–32767. If the
    // range starts below 20000, for example 10000–30000, the choice moves above it to 30001–65535.
    int first = 20000, last = low - 1;
    if (last < first) first = high + 1, last = 65535;
    // The generator is seeded once per process, so parallel test processes are unlikely to try the
    // same ports in the same order.
    static std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> pick(first, last);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const int port = pick(random);
        if (port_bindable(port)) return port;
    }
    throw std::runtime_error("no free loopback port");
}

std::vector<std::string> program_environment(const std::string& home, const std::string& platform) {
    return {"HOME=" + home, "QT_QPA_PLATFORM=" + platform, "QT_QUICK_BACKEND=software",
            "XDG_RUNTIME_DIR=" + home};
}

RunningProgram::RunningProgram(const std::string& binary, const std::vector<std::string>& arguments,
                               const std::vector<std::string>& environment,
                               const std::vector<int>& inherited_fds) {
    int pipe_fds[2];
    // O_CLOEXEC keeps both pipe ends out of the exec'd program; only the stderr copy made by dup2
    // survives there.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    // Everything the child needs is prepared before the fork: between fork and
    // exec only plain system calls are safe in a process with threads.
    std::vector<char*> argv;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    pid_ = ::fork();
    if (pid_ < 0) {
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        ::close(null_fd);
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
        ::dup2(pipe_fds[1], STDERR_FILENO);
        ::dup2(null_fd, STDOUT_FILENO);
        // Clearing FD_CLOEXEC lets these descriptors survive execv at the same numbers.
        for (int fd : inherited_fds) ::fcntl(fd, F_SETFD, 0);
        // putenv here changes only the child's copy, adding to or overriding the parent's
        // inherited environment.
        for (const auto& entry : environment) ::putenv(const_cast<char*>(entry.c_str()));
        ::execv(binary.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(null_fd);
    ::close(pipe_fds[1]);
    // The parent keeps only the read end, so read returns 0 once every copy of the write end (the
    // child and anything it started) is closed.
    error_fd_ = pipe_fds[0];
}

RunningProgram::~RunningProgram() {
    kill();
    if (error_fd_ >= 0) ::close(error_fd_);
}

// Returns true when data came in, or when poll gave up early (for example on a signal) with time
// left, so callers go round again. Returns false once the deadline is reached or standard error is
// closed.
bool RunningProgram::read_some(Clock::time_point deadline) {
    if (output_closed_) return false;
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{error_fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) return Clock::now() < deadline;
    char buffer[4096];
    ssize_t n = ::read(error_fd_, buffer, sizeof buffer);
    // End of file or a read error both count as closed, and output_closed_ makes that final for
    // later calls.
    if (n <= 0) {
        output_closed_ = true;
        return false;
    }
    standard_error_.append(buffer, static_cast<size_t>(n));
    return true;
}

std::optional<size_t> RunningProgram::read_until(const std::string& text,
                                                 Clock::time_point deadline, size_t from) {
    for (;;) {
        // The whole collected text is searched from `from`, so text read by earlier calls is found
        // as well. Example: "ready" at offset 10 gives 15.
        size_t found = standard_error_.find(text, from);
        if (found != std::string::npos) return found + text.size();
        if (!read_some(deadline)) return std::nullopt;
    }
}

void RunningProgram::read_until_closed(Clock::time_point deadline) {
    while (read_some(deadline)) {
    }
}

std::optional<int> RunningProgram::wait_exit(Clock::time_point deadline) {
    for (;;) {
        // With no child (pid_ below 0) this returns an empty result; once a status is stored it is
        // returned without calling waitpid again.
        if (wait_status_ || pid_ < 0) return wait_status_;
        int status = 0;
        // WNOHANG makes this a poll every 10 ms until the deadline rather than a blocking wait.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            wait_status_ = status;
            return wait_status_;
        }
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void RunningProgram::hold_for(std::chrono::milliseconds pause) {
    // Once the child has been reaped its pid may belong to another process, so no signal is sent.
    if (pid_ < 0 || wait_status_) return;
    ::kill(pid_, SIGSTOP);
    std::this_thread::sleep_for(pause);
    ::kill(pid_, SIGCONT);
}

int RunningProgram::hold_now_and_then(Clock::time_point until, std::chrono::milliseconds shortest,
                                      std::chrono::milliseconds longest) {
    // A fixed seed gives the same sequence of gaps and holds on every run.
    std::mt19937 random(3);
    std::uniform_int_distribution<int> gap_ms(100, 600);
    std::uniform_int_distribution<int> hold_ms(static_cast<int>(shortest.count()),
                                               static_cast<int>(longest.count()));
    int holds = 0;
    while (Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms(random)));
        hold_for(std::chrono::milliseconds(hold_ms(random)));
        ++holds;
    }
    return holds;
}

// SIGKILL followed by a blocking waitpid, with the status stored so the destructor and wait_exit
// do not reap again.
void RunningProgram::kill() {
    if (pid_ < 0 || wait_status_) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    wait_status_ = status;
}
