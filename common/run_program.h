#pragma once

#include <string>
#include <vector>

// Runs `argv[0]` (found through PATH) with `argv` and appends its standard
// output to `output`; standard input and error are inherited. True when it
// exited normally with status 0. A program that cannot be executed ends with
// status 126 after "Error: execvp: <reason>: <program>" on standard error.
// Throws cf_system_error "pipe", "fork", "read" or "waitpid"; after a failed
// read the child has been reaped.
bool cf_run_program(const std::vector<const char*>& argv, std::string& output);
