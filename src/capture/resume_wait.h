#pragma once

#include <functional>

// Asks a suspended device to resume until it no longer answers "not yet"
// (-EAGAIN), a few times a second. Gives up when `stop_fd` becomes readable,
// so a driver that never resumes cannot hold up the end of the stream.
// Whether it ended because of the stop request.
bool wait_for_resume(const std::function<int()>& resume, int stop_fd);
