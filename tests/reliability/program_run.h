#pragma once
// A program run to its end with its output captured, as the caller or as the
// user nobody (65534, no groups) through setpriv, the way an unprivileged
// local user would run it.

#include <string>
#include <vector>

struct program_run_t {
    int status = -1;  // the exit status, or 128 + the signal
    std::string out;
    std::string err;
};

// Runs `command` (the program and its arguments) as the caller.
program_run_t run_program(const std::vector<std::string>& command);
// Runs `command` as nobody; needs root.
program_run_t run_as_nobody(const std::vector<std::string>& command);
