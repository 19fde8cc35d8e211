#pragma once

#include <string>

// True when a process listens on the Unix socket at `path`. A socket file
// exists from its bind on, a moment before its owner listens. Read from the
// kernel's table rather than tried, so that the owner sees no client.
bool socket_listens(const std::string& path);
