#pragma once
// The options that a central server may not set: executable, library and
// socket paths, directories, and the key of the central-server store. Whoever
// sets them decides what the daemon runs as root and which files it replaces,
// so they always keep the host's local values.

#include <string>
#include <string_view>

class cf_lex_map_t;

bool cf_is_local_option(std::string_view key);
// Removes the local options from a section tree that the server sent,
// logging a Warning for each.
void cf_drop_local_options(const std::string& section, cf_lex_map_t& tree);
// Sets the local options of `local` in `tree`, replacing the tree's.
void cf_keep_local_options(const cf_lex_map_t& local, cf_lex_map_t& tree);
