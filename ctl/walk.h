#pragma once
// The tool's walk of local paths: the regular files under them, found
// relative to directory descriptors so that no name is looked up again after
// it was checked, with no limit on depth, memory that grows with the depth
// only linearly and a bounded number of descriptors open. Root runs it over
// trees that other users own and change meanwhile.

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/descriptor.h"
#include "ctl/file_place.h"

// A regular file that the walk found.
struct oc_walked_file_t {
    // The given path joined with the names below it; for a followed link the
    // canonical path of the file it leads to.
    std::string path;
    // The directory that holds the file (for a followed link, the one that
    // holds the file it leads to) and the file's name there.
    std::shared_ptr<const cf_descriptor_t> directory;
    std::string name;
    // The file that the name held when the walk looked.
    oc_file_identity_t identity;
    // Whether a symbolic link led to it.
    bool through_link = false;
};

// Thrown through the walk (which logs and skips every std::exception) to end it.
struct oc_walk_stopped_t {};

struct oc_walk_callbacks_t {
    // Each regular file; it may throw (a std::exception is that file's
    // Warning, but a given path's failed subtree: a given path not scanned).
    std::function<void(const oc_walked_file_t& file)> file;
    // A directory that the walk could not enter or read to its end: a scan
    // error of the caller. Without it the walk logs it as a Warning.
    std::function<void(const std::string& path, const std::exception_ptr& why)> subtree_failed;
    // Asked between directory entries: true ends the walk with
    // oc_walk_stopped_t, however long it would go on without finding a file.
    std::function<bool()> stopped;
};

// Walks each path in order, a relative one made canonical against the current
// directory first (a missing one throws the library's error to the caller).
// Each path is called back once (oc_walk_once_t), every name of a file with
// many in its own right; a path found again is skipped with a Debug line.
// Each command walks its paths here.
// With `links_within_roots` a link is followed only to a file inside one of
// the paths, so that a scan that writes files back never leaves the tree; as
// root the paths are then walked as oc_reach_given_path reaches them.
void oc_for_each_file(const std::vector<std::string>& paths, const oc_walk_callbacks_t& callbacks,
                      bool links_within_roots = false);

// Whether the walk may follow a link to the regular file `target` (canonical).
using oc_link_filter_t = std::function<bool(const std::string& target)>;

// Calls back for every regular file under `path`. A directory is entered
// only as itself (never through a link); a link to a regular file gives its
// canonical target when `follow` (if given) allows it, other links are
// skipped; whatever lies on a pseudo file system (oc_pseudo_file_system_of)
// is skipped, links' targets included. A failure on one entry is logged as a
// Warning with the quoted path and the walk goes on; a name found a link and
// then no link is EC_FILE_WAS_CHANGED. A given path found, a regular file or
// a link to one, that the caller could not take or that changed so is a
// failed subtree. A directory moved while
// the walk is below it loses nothing: the walk comes back up by the names it
// went down by, and only a directory that its name no longer holds is a
// failed subtree, as is a directory that a link has taken the place of since
// the walk looked at it (oc_symlink_skipped_t). A `reached` path
// (oc_reach_given_path) is taken with no link on the way to it: a link that
// has taken the place of the path or of a directory on the way since its
// reach is the path's failed subtree, oc_symlink_skipped_t.
void oc_walk(const std::string& path, const oc_walk_callbacks_t& callbacks, const oc_link_filter_t& follow = {},
             bool reached = false);

// Logs the walk's Warning about `path`: why, ": " and the quoted path.
void oc_walk_warning(const std::string& path, const std::exception_ptr& why);

// For tests: runs with the path of each directory that the walk has looked at,
// just before it enters it.
void oc_set_walk_before_entering(std::function<void(const std::string& path)> hook);
