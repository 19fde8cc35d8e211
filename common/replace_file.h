#pragma once
// Replacing a file's content atomically: the new content goes to a temporary
// file beside the target, is synced and renamed over it, so that a reader (or
// a restart after a crash) sees either the old file whole or the new one.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

#include <boost/filesystem/path.hpp>

struct cf_file_owner_t {
    uid_t uid;
    gid_t gid;
};

// Writes `bytes` to `target` through a temporary file named
// cf_replacement_prefix(target) and six letters or digits, created with `mode`
// (and `owner`, when given) in the target's directory. Throws a system error
// "mkstemp", "fchown", "fchmod", "write", "fsync", "close" or "rename"; the
// temporary file is removed on failure.
void cf_replace_file(const boost::filesystem::path& target, const std::string& bytes, mode_t mode,
                     const std::optional<cf_file_owner_t>& owner = std::nullopt);

// As cf_replace_file, with the bytes read from `source` (a descriptor open for
// reading, at its start) up to its end; a read failure is a system error "read".
void cf_replace_file_copy(const boost::filesystem::path& target, int source, mode_t mode);

// True when `name` is one of the temporary names cf_replace_file uses for `target`.
bool cf_is_replacement_name(const std::string& name, const boost::filesystem::path& target);

// Syncs a directory after entries in it changed; failures are ignored.
void cf_sync_directory(const boost::filesystem::path& directory);
