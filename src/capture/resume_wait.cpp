#include "capture/resume_wait.h"

#include <poll.h>

#include <cerrno>

namespace {

constexpr int kAskAgainMs = 10;

}  // namespace

bool wait_for_resume(const std::function<int()>& resume, int stop_fd) {
    while (resume() == -EAGAIN) {
        pollfd stop{stop_fd, POLLIN, 0};
        const int ready = ::poll(&stop, 1, kAskAgainMs);
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
    return false;
}
