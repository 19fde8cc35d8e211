#pragma once
// Where the tool may make its private directories: a directory that no other
// user can change the way to. Root's tool often runs in a user's environment
// (sudo -E, su, cron), whose TMPDIR may name a directory that the user can
// write; a directory made there could be renamed away and replaced by the
// user's own between its creation and its use.

#include <string>

#include "common/descriptor.h"

// The temporary directory that every system has.
inline const std::string oc_fallback_temp_parent = "/tmp";

struct oc_temp_parent_t {
    // The path, without symbolic links.
    std::string path;
    // The directory itself, opened at the end of a walk that checked every element.
    cf_descriptor_t fd;
};

// The system's temporary directory (TMPDIR and the like, else "/tmp") when
// every element of its real path, "/" included, belongs to root or to the
// tool's user and is not writable by group or others unless it is sticky (as
// OpenSSH checks a path), and no link on the way to it belongs to another
// user; otherwise the fallback of oc_fall_back_from with "is open to other
// users". Throws boost::filesystem::filesystem_error when the temporary
// directory is no directory, boost::system::system_error ELOOP when its links
// turned into a loop since it was resolved, and what oc_fall_back_from throws.
oc_temp_parent_t oc_open_temp_parent();

// Logs the Warning "Temporary directory <quoted parent> <reason>; using
// "/tmp"" and opens "/tmp", checked as oc_open_temp_parent checks a directory.
// Throws boost::system::system_error EACCES "Temporary directory \"/tmp\""
// when it fails that check or cannot be opened.
oc_temp_parent_t oc_fall_back_from(const std::string& parent, const std::string& reason);
