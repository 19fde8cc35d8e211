#pragma once
// How root's tool takes the paths it is given when the command changes files
// (netscan and checkmail writing back, flowscan with actions): a user who owns
// the path, or a directory on the way to it, could make it a link to root's
// own files, which root's command would then cure, rewrite or delete.

#include <memory>
#include <string>
#include <vector>

#include "common/descriptor.h"
#include "common/exception.h"
#include "ctl/walk.h"

// A path that needs a link that root did not make, or one that another user
// could have put in place of root's: EC_PERMISSION_DENIED "Symlink skipped".
struct oc_symlink_skipped_t : cf_exception_t {
    oc_symlink_skipped_t();
};

// The canonical path that `path` (a relative one: in the current directory)
// names, reached from "/" element by element through descriptors, following
// a symbolic link only when root owns it and it lies in a directory that only
// root may write. A last element that cannot be looked at is left to the walk
// to report. Throws cf_exception_t EC_PERMISSION_DENIED "Symlink skipped"
// when the path needs any other link, and cf_system_error with the failed
// call ("lstat", "readlink", "open"; ELOOP past as many links as the kernel
// follows) when an element on the way cannot be reached.
std::string oc_reach_given_path(const std::string& path);

// Each of `paths` as oc_reach_given_path reaches it, in order. A path skipped
// for its link is the caller's failed subtree (callbacks.subtree_failed, else
// the walk's Warning); one that cannot be reached is the walk's Warning, as a
// missing path is. Neither is in the result.
std::vector<std::string> oc_reach_given_paths(const std::vector<std::string>& paths,
                                              const oc_walk_callbacks_t& callbacks);

// Whether `error`, of opening without following a link a name just seen as
// no link (with O_DIRECTORY, one just seen as a directory), says that a link
// held the name at the open: ELOOP, or ENOTDIR. A later look proves nothing:
// a user who swaps two names in a loop has put the old one back by then.
bool oc_link_took_place(int error);

// The directory at the canonical path `path`, opened from "/" without
// following any link. Throws oc_symlink_skipped_t where a link has taken the
// place of a directory on the way, else cf_system_error "open".
std::shared_ptr<const cf_descriptor_t> oc_open_without_links(const std::string& path);
