#pragma once
// Paths as the tool prints and walks them.

#include <dirent.h>

#include <functional>
#include <string>
#include <vector>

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

using oc_file_callback_t = std::function<void(const std::string& path)>;
// Whether the walk may follow a link to the regular file `target` (canonical).
using oc_link_filter_t = std::function<bool(const std::string& target)>;

// Walks each path in order, a relative one made canonical against the current
// directory first (a missing one throws the library's error to the caller).
// With `links_within_roots` a link is followed only to a file inside one of
// the paths, so that a scan that writes files back never leaves the tree.
void oc_for_each_file(const std::vector<std::string>& paths, const oc_file_callback_t& callback,
                      bool links_within_roots = false);

// Calls `callback` for every regular file under `path`, whose directory-entry
// type is `type` (DT_UNKNOWN when not known). A link to a regular file gives its
// canonical target when `follow` (if given) allows it; other links are
// skipped. A failure on one entry is logged as a Warning with the quoted path
// and the walk goes on.
void oc_walk(const std::string& path, unsigned char type, const oc_file_callback_t& callback,
             const oc_link_filter_t& follow = {});
