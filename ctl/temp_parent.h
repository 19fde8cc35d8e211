#pragma once
// Where the tool may make its private directories: a directory that no other
// user can change the way to. Root's tool often runs in a user's environment
// (sudo -E, su, cron), whose TMPDIR may name a directory that the user can
// write; a directory made there could be renamed away and replaced by the
// user's own between its creation and its use.

#include <string>

#include "common/descriptor.h"

struct oc_temp_parent_t {
    // The path, without symbolic links.
    std::string path;
    // The directory itself, opened at the end of a walk that checked every element.
    cf_descriptor_t fd;
};

// The system's temporary directory (TMPDIR and the like, else "/tmp") when
// every element of its real path, "/" included, belongs to root or to the
// tool's user and is not writable by group or others unless it is sticky (as
// OpenSSH checks a path); otherwise "/tmp", with a Warning. Throws
// boost::filesystem::filesystem_error when the temporary directory is no
// directory, and boost::system::system_error EACCES "Temporary directory
// \"/tmp\"" when "/tmp" fails that check or cannot be opened.
oc_temp_parent_t oc_open_temp_parent();
