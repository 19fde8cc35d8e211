#pragma once
// The write step that the console and file sinks share.

#include <sys/types.h>

#include <string>

// Writes one complete line to `fd` under cf_log_t::mutex_, so that lines of
// several threads never interleave; a line that cannot be written is lost.
void cf_write_log_line(int fd, const std::string& line) noexcept;

// Writes "Error: Not enough memory\n" to `fd` without allocating or locking.
void cf_write_out_of_memory_line(int fd) noexcept;

// "name-pid", how a child process is named in its lines.
std::string cf_log_child_name(const std::string& name, pid_t pid);
