#pragma once
// Starting and waiting for the programs that the benchmarks measure.

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

// Starts `args` (a path, then its arguments) with standard input on /dev/null,
// standard output on `out` and standard error on `err` (/dev/null for -1), in
// this process's environment with `extra` added. Throws system_error
// "posix_spawn <path>" when it cannot start.
pid_t bench_spawn(std::vector<std::string> args, int out = -1, int err = -1,
                  const std::map<std::string, std::string>& extra = {});

// Waits for the child; its exit status, or -1 when it ended otherwise.
int bench_wait(pid_t pid);
