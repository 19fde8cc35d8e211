#pragma once
// Turning the daemon into a background process with a ready handshake.

#include <string>

// Forks; the starting process waits for the ready byte and exits 0 when it
// arrives, else copies what the daemon wrote to the pipe instead (its failure)
// to its standard error and exits with the daemon's exit status (1 when it was
// killed). In the daemon: a new session, working directory "/", standard
// streams on /dev/null; returns the write end of the ready pipe. Throws cf_system_error "pipe",
// "fork" or "setsid", or a filesystem error "open" for "/dev/null".
int cf_daemonize();

// Writes the ready byte to `fd`, closes it and sets it to -1 (a negative
// descriptor is left alone).
void cf_notify_ready(int& fd);

// Instead of the ready byte: writes `text` (not empty, not starting with a zero
// byte) for the starting process to show, closes `fd` and sets it to -1 (a
// negative descriptor is left alone).
void cf_notify_failure(int& fd, const std::string& text);
