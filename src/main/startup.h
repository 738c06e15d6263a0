#pragma once

#include <string>
#include <vector>

// The whole life of the program's main thread: configuration, worker threads,
// the window and its event loop. `arguments` is the command line as the
// process received it, copied before Qt removes its own options. Returns the
// exit status of a start that failed; once the event loop returns, or a stop
// signal came, it ends the process itself with status 0.
int run_kestrolux(int& qt_argc, char** qt_argv, const std::vector<std::string>& arguments);
