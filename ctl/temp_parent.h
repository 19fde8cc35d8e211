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

// The temporary directory that TMPDIR names (else TMP, TEMP or TEMPDIR, else
// "/tmp") when every element of its real path, "/" included, belongs to root
// or to the tool's user and is not writable by group or others unless it is
// sticky (as OpenSSH checks a path), and no link on the way to it belongs to
// another user. Otherwise the Warning "Temporary directory <quoted path>
// <reason>; using "/tmp"" is logged and "/tmp" is opened, checked the same
// way; the reason is "is open to other users", "is not an absolute path" (an
// empty or relative value) or "cannot hold a private directory: <message>"
// (missing, no directory, unreadable). Throws boost::system::system_error
// EACCES "Temporary directory \"/tmp\"" when "/tmp" fails that check or
// cannot be opened, and ELOOP when links on the way turned into a loop since
// the path was resolved.
oc_temp_parent_t oc_open_temp_parent();

// Falls back to "/tmp" as oc_open_temp_parent does, from the parent where a
// private directory could not be made with `error`: the reason is "cannot
// hold a private directory: <message of error>". Throws as
// oc_open_temp_parent does for "/tmp".
oc_temp_parent_t oc_fall_back_after(const std::string& parent, int error);
