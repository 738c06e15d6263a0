/*
 * Retries a suspended device's resume call every 10 ms while it answers -EAGAIN. Between tries it
 * sleeps in poll on the stop descriptor, so a stop request ends the wait at once and an
 * interrupting signal only retries.
 */
#include "capture/resume_wait.h"

#include <poll.h>

#include <cerrno>

namespace {

constexpr int kAskAgainMs = 10;

}  // namespace

ResumeOutcome wait_for_resume(const std::function<int()>& resume, int stop_fd) {
    int answer = resume();
    while (answer == -EAGAIN) {
        pollfd stop{stop_fd, POLLIN, 0};
        const int ready = ::poll(&stop, 1, kAskAgainMs);
        if (ready > 0) return ResumeOutcome::stop_requested;
        if (ready < 0 && errno != EINTR) return ResumeOutcome::not_resumed;
        answer = resume();
    }
    return answer == 0 ? ResumeOutcome::resumed : ResumeOutcome::not_resumed;
}
