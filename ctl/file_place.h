#pragma once
// The place of a scanned file: its directory, held open, and its name there.
// Changes to a scanned file go through the place, so that a directory or a
// link swapped in after the scan redirects nothing.

#include <sys/types.h>

#include <string>

// Which file a path named when it was read.
struct oc_file_identity_t {
    dev_t dev = 0;
    ino_t ino = 0;
};

class oc_file_place_t {
public:
    // Opens the directory of `path` without following a link in its last
    // element. Throws filesystem_error "open" with the directory.
    explicit oc_file_place_t(const std::string& path);
    ~oc_file_place_t();
    oc_file_place_t(const oc_file_place_t&) = delete;
    oc_file_place_t& operator=(const oc_file_place_t&) = delete;

    int dir() const { return dir_; }
    const std::string& name() const { return name_; }
    const std::string& path() const { return path_; }

    // True, with the file's status in `status`, when the name still holds
    // the regular file `identity` (a link there is not followed). Throws
    // filesystem_error "lstat" when the name cannot be looked at.
    bool holds(const oc_file_identity_t& identity, struct stat& status) const;

    // Removes the file when the name still holds `identity`; false, and nothing
    // removed, otherwise. Throws filesystem_error "unlink" (or "lstat").
    bool remove(const oc_file_identity_t& identity) const;

private:
    std::string path_;
    std::string name_;
    int dir_;
};

// Throws boost::filesystem::filesystem_error `call` for `path` with the errno `error`.
[[noreturn]] void oc_throw_file_error(const char* call, const std::string& path, int error);
