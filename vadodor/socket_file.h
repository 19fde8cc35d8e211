#pragma once
// Socket files in the file system: only a socket is ever removed, so that a
// misconfigured path never costs the administrator a file.

#include <string>

// True when `path` itself (not what a link names) is a socket.
bool cf_is_socket_file(const std::string& path);
// Removes the socket file at `path`; any other kind of file, and every
// failure, is left alone.
void cf_remove_socket_file(const std::string& path);
