#pragma once

#include <functional>

// How a wait for a suspended device to resume ended.
enum class ResumeOutcome {
    resumed,         // the device runs again where it stopped
    not_resumed,     // it cannot resume: it has to be prepared and started again
    stop_requested,  // the stream is to end
};

// Asks a suspended device to resume until it no longer answers "not yet"
// (-EAGAIN), a few times a second. Gives up when `stop_fd` becomes readable,
// so a driver that never resumes cannot hold up the end of the stream.
ResumeOutcome wait_for_resume(const std::function<int()>& resume, int stop_fd);
