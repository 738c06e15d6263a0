#pragma once

#include <optional>
#include <string>

#include "core/result.h"

// Runs "sudo -n systemctl <verb>", and when that does not succeed plain
// "systemctl <verb>". Only the outcome of the second command is reported.
Status run_system_action(const std::string& verb);

// Logs the request and reboots the board.
Status reboot_system();

// Ends the process for the service manager to start again (INVOCATION_ID set),
// or replaces it by a fresh start of the program's file as it is now with the
// arguments and the environment the process was started with, less the mark
// of the displays that failed. Once a stop was asked for the process is not
// replaced: the stop ends it with status 0.
[[noreturn]] void restart_app();

// Replaces the process by a fresh start of the program's file, as restart_app
// does without a service manager, but also under one: the process goes on
// under its id and the service manager sees no end. `entry` ("NAME=value") is
// set in the environment the process was started with. Returns only when the
// process was not replaced: with the reason when it could not be, with nothing
// when a stop was asked for, which ends the program.
std::optional<Error> restart_in_place(const std::string& entry);

// Waits 0.3 s, so that the HTTP answer can still go out, then restarts.
[[noreturn]] void delayed_restart();

// Thread body of the restart that POST /api/restart asks for.
[[noreturn]] void delayed_restart_entry();

// Starts the delayed restart on a detached thread. False when no thread could
// be started; the program then keeps running.
bool start_delayed_restart();
