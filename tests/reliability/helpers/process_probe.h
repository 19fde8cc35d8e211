#pragma once
// What a test can see of another process through /proc: its open descriptors,
// its resident memory and its children.

#include <sys/types.h>

#include <cstddef>
#include <vector>

// The number of descriptors the process holds open; throws std::runtime_error
// when /proc has no such process.
std::size_t open_descriptors(pid_t pid);

// The process's resident set (VmRSS) in KiB; throws std::runtime_error when
// /proc has no such process or no such line.
std::size_t resident_kib(pid_t pid);

// The processes whose parent is `pid`, in no particular order.
std::vector<pid_t> child_processes(pid_t pid);
