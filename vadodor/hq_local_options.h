#pragma once
// The options that a central server may not set: the files and directories
// of the daemon and its components (executables, sockets, directories,
// certificates, a log target that names a file, the list files that rules
// name) and the key of the central-server store. Whoever sets them decides
// what the daemon runs or reads as root and which files it writes, so they
// always keep the host's local values. What an option is decides, not its
// name: scan scopes such as IncludedPath and ExcludedPath are the server's.

#include <string>

class cf_lex_map_t;

// Removes the local options from a section tree that the server sent,
// logging a Warning for each.
void cf_drop_local_options(const std::string& section, cf_lex_map_t& tree);
// Sets the local options of the section's local tree `local` in `tree`,
// replacing the tree's.
void cf_keep_local_options(const std::string& section, const cf_lex_map_t& local, cf_lex_map_t& tree);
