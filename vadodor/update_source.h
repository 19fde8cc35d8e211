#pragma once
// A file that the delivering process prepared in its working directory, held
// by descriptor: reached below that directory element by element without
// following a symbolic link, a regular file with one link. What is checked is
// what is moved: a symbolic link or another file put in its place afterwards
// is never taken.

#include <sys/stat.h>

#include <optional>
#include <string>

#include <boost/filesystem/path.hpp>

#include "common/descriptor.h"

class cf_update_source_t {
public:
    using path_t = boost::filesystem::path;

    // The source, which must lie inside `directory`; empty when it does not,
    // when an element is "." or "..", a symbolic link or missing, or when the
    // file is not a regular file with exactly one link.
    static std::optional<cf_update_source_t> open(const path_t& directory, const path_t& source);

    // Places the opened file at `target`, replacing it, as a file of the
    // daemon's: its user and group, mode 0444, set on a descriptor before the
    // file reaches `target`. The opened file itself moves when it is the
    // daemon's user's already and nobody else may write it; otherwise, and
    // across file systems, its content is copied from the descriptor into a
    // new file, and the source's name is removed while it still names the
    // opened file. A move goes to a temporary name beside `target` and is
    // checked there: when what came is not the opened file (another took the
    // source's name), it goes back and EC_FILE_WAS_CHANGED is thrown, and
    // `target` is as it was. Throws filesystem_error "rename" with both paths
    // (cf_naming_move: also for the temporary file, the owner, the mode and
    // the copy) or "remove" with the source.
    void move_to(const path_t& target) const;

private:
    cf_update_source_t(path_t path, cf_descriptor_t directory, std::string name, cf_descriptor_t file,
                       const struct stat& status);

    // The daemon's user owns the file and no other user may write it, so the
    // file itself may become the installed one.
    bool is_daemons_alone() const;
    // Renames the opened file to `target` as move_to says; false, with
    // nothing moved, when `target` lies on another file system.
    bool rename_to(const path_t& target) const;
    void copy_to(const path_t& target) const;
    // True when `name` in `directory` is the opened file.
    bool names_file(int directory, const char* name) const;

    path_t path_;
    // The directory that holds the source, and the source's name in it.
    cf_descriptor_t directory_;
    std::string name_;
    cf_descriptor_t file_;
    struct stat status_;
};
