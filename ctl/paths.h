#pragma once
// Paths as the tool prints them.

#include <string>

// The path as every message prints it: escaped as cf_escape_name does (a
// path may come from a file system, a remote host or a service), then between
// double quotes, with "&" before every double quote and "&" inside, as the
// file-system library prints a path.
std::string oc_quoted(const std::string& path);

// The current directory. Throws std::runtime_error "Cannot get current directory".
std::string oc_current_path();

// An absolute path unchanged; any other joined to the current directory,
// lexically ("." and ".." stay, links are not resolved).
std::string oc_absolute_path(const std::string& path);
