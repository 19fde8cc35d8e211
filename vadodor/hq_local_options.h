#pragma once
// The local options: the files and directories of the daemon and its
// components (executables, sockets, directories, certificates, a log target
// that names a file, the list files that rules name, a templates directory
// that a rule chooses by more than a plain name) and the key of the
// central-server store. Whoever sets them decides what the daemon runs or
// reads as root and which files it writes, so a central server never sets
// them and neither does a local user whom the daemon does not trust. What an
// option is decides, not its name: scan scopes such as IncludedPath and
// ExcludedPath are preferences. For the server the local value decides as
// well as the one it sends: a local file or Unix socket is not replaced by a
// syslog target, an IP socket or a value that does not read.

#include <string>

namespace ox {
class AppConfig;
}
class cf_config_set_t;
class cf_lex_map_t;

// Removes the local options from a section tree that the server sent,
// logging a Warning for each: those whose value the server sends, or whose
// value in effect in `in_effect`, names a file, a directory or a Unix socket.
void cf_drop_local_options(const std::string& section, const cf_config_set_t& in_effect, cf_lex_map_t& tree);
// Sets the local options of the section's local tree `local` in `tree`,
// replacing the tree's: those whose value in `local`, or in `tree`, names a
// file, a directory or a Unix socket.
void cf_keep_local_options(const std::string& section, const cf_lex_map_t& local, cf_lex_map_t& tree);
// True when the configuration patch sets a local option of its application
// to a value other than the one `current` holds. Throws as
// cf_make_config_set does for a patch without its application's configuration.
bool cf_changes_local_options(const cf_config_set_t& current, const ox::AppConfig& patch);
