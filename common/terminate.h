#pragma once
// How a process ends: an escaping exception or an explicit exit, logged.

#include <exception>

// Installs cf_terminate_handler; returns the previous handler.
std::terminate_handler cf_set_terminate();

// Logs the escaping exception at Error and ends the process with _exit: with its
// error code for a standard exception, 125 for anything else, 21 when memory
// runs out meanwhile. Installs a console sink at Notice first if none exists.
[[noreturn]] void cf_terminate_handler();

// Logs "Exit with status <n> (<text>)" at Notice and ends with exit(status),
// which flushes the log. Installs a console sink at Notice first if none exists.
[[noreturn]] void cf_exit(int status);
