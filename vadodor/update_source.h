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

    // Moves the opened file to `target`, replacing it. When the name in the
    // source's directory no longer holds the opened file, what was moved is
    // put back and EC_FILE_WAS_CHANGED is thrown. Across file systems
    // the opened file is copied beside the target and renamed over it, and
    // the source's name is removed. Throws filesystem_error "rename" with both
    // paths, or what the copy throws.
    void move_to(const path_t& target) const;

private:
    cf_update_source_t(path_t path, cf_descriptor_t directory, std::string name, cf_descriptor_t file,
                       const struct stat& status);

    path_t path_;
    // The directory that holds the source, and the source's name in it.
    cf_descriptor_t directory_;
    std::string name_;
    cf_descriptor_t file_;
    struct stat status_;
};
