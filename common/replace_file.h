#pragma once
// Replacing a file's content atomically: the new content goes to a temporary
// file beside the target, is synced and renamed over it, so that a reader (or
// a restart after a crash) sees either the old file whole or the new one.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <boost/system/error_code.hpp>

struct cf_file_owner_t {
    uid_t uid;
    gid_t gid;
};

// A temporary file beside a target, under one of the names that
// cf_is_replacement_name recognises, created empty with mode 0600 and open for
// writing. Unless it was renamed over the target, the name is removed when the
// object goes, whatever it then holds.
class cf_replacement_file_t {
public:
    // Throws a system error "mkstemp".
    explicit cf_replacement_file_t(const boost::filesystem::path& target);
    ~cf_replacement_file_t();
    cf_replacement_file_t(const cf_replacement_file_t&) = delete;
    cf_replacement_file_t& operator=(const cf_replacement_file_t&) = delete;

    const std::string& path() const { return path_; }
    // The descriptor, until close.
    int fd() const { return fd_; }
    // Closes the descriptor now, reporting the failure that a deferred close
    // would lose: a system error "close".
    void close();
    // Renames the temporary name over the target and syncs the directory.
    // Throws a system error "rename".
    void commit();

private:
    boost::filesystem::path target_;
    std::string path_;
    int fd_;
    bool committed_ = false;
};

// Writes `bytes` to `target` through a cf_replacement_file_t, which gets
// `mode` (and `owner`, when given) before the bytes. Throws a system error
// "mkstemp", "fchown", "fchmod", "write", "fsync", "close" or "rename"; the
// temporary file is removed on failure.
void cf_replace_file(const boost::filesystem::path& target, const std::string& bytes, mode_t mode,
                     const std::optional<cf_file_owner_t>& owner = std::nullopt);

// As cf_replace_file, with the bytes read from `source` (a descriptor open for
// reading, at its start) up to its end; a read failure is a system error "read".
void cf_replace_file_copy(const boost::filesystem::path& target, int source, mode_t mode,
                          const std::optional<cf_file_owner_t>& owner = std::nullopt);

// True when `name` is one of the temporary names cf_replace_file uses for
// `target`: a dot, the target's name (its head when too long), a mark that
// plain look-alikes such as ".x.abcdef" lack, and six letters or digits.
bool cf_is_replacement_name(const std::string& name, const boost::filesystem::path& target);
// True when `name` is one of the temporary names cf_replace_file uses for any target.
bool cf_is_replacement_name(const std::string& name);

// Removes the temporary files that replacements of `target` killed before
// their rename left beside it: the regular files of this process's user named
// as cf_is_replacement_name(name, target) takes. Returns their paths; a
// directory that cannot be listed, or a file that cannot be removed, is
// passed over.
std::vector<boost::filesystem::path> cf_remove_replacement_leftovers(const boost::filesystem::path& target);

// Told of an entry that a walk could not look at or remove, with the error.
using cf_walk_failure_t = std::function<void(const boost::filesystem::path&, const boost::system::error_code&)>;

// As cf_remove_replacement_leftovers, for the temporary files of any target
// at any depth below `directory`; links to directories are not followed. A
// directory that cannot be listed or a temporary file that cannot be removed
// goes to `failed` once (a directory this user may not read is passed over
// silently), and the walk goes on with the rest.
std::vector<boost::filesystem::path> cf_remove_temporaries_below(const boost::filesystem::path& directory,
                                                                 const cf_walk_failure_t& failed);

// Syncs a directory after entries in it changed; failures are ignored.
void cf_sync_directory(const boost::filesystem::path& directory);
