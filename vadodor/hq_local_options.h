#pragma once
// The local options: the files and directories of the daemon and its
// components (executables, sockets, directories, certificates, a log target
// that names a file, the list files that rules name) and the key of the
// central-server store. Whoever sets them decides what the daemon runs or
// reads as root and which files it writes, so a central server never sets
// them and neither does a local user whom the daemon does not trust. What an
// option is decides, not its name: scan scopes such as IncludedPath and
// ExcludedPath are preferences.

#include <string>

namespace ox {
class AppConfig;
}
class cf_config_set_t;
class cf_lex_map_t;

// Removes the local options from a section tree that the server sent,
// logging a Warning for each.
void cf_drop_local_options(const std::string& section, cf_lex_map_t& tree);
// Sets the local options of the section's local tree `local` in `tree`,
// replacing the tree's.
void cf_keep_local_options(const std::string& section, const cf_lex_map_t& local, cf_lex_map_t& tree);
// True when the configuration patch sets a local option of its application
// to a value other than the one `current` holds. Throws as
// cf_make_config_set does for a patch without its application's configuration.
bool cf_changes_local_options(const cf_config_set_t& current, const ox::AppConfig& patch);
