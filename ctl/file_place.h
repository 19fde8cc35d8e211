#pragma once
// The place of a scanned file: the directory that the walk found it in, held
// open, and its name there. Changes to a scanned file go through the place,
// so that a directory or a link swapped in after the walk redirects nothing.

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>

#include "common/descriptor.h"

class oc_own_link_changes_t;

// Which file a name held when it was looked at.
struct oc_file_identity_t {
    dev_t dev = 0;
    ino_t ino = 0;

    bool operator==(const oc_file_identity_t&) const = default;
};

class oc_file_place_t {
public:
    // The name `name` in the open directory `directory`, where the walk found
    // the file that was then read with the status `as_read` (the fstat of the
    // descriptor that was read), shown as `path`. `own_changes` is shared by
    // the places of one command.
    oc_file_place_t(std::shared_ptr<const cf_descriptor_t> directory, std::string name, std::string path,
                    const struct stat& as_read, std::shared_ptr<oc_own_link_changes_t> own_changes);

    int dir() const { return directory_->get(); }
    const std::string& name() const { return name_; }
    const std::string& path() const { return path_; }

    // Runs `change`, which replaces or removes the name, with the file's
    // status, when the name still holds the regular file that was read, as it
    // was read: same identity, size, modification and change times (a link
    // there is not followed), the change time as the command's own changes of
    // the file's other names left it. Anything else written into it since
    // makes it another version, whose content a change built from the old one
    // would drop: false then, and nothing run. Throws filesystem_error "lstat"
    // when the name cannot be looked at, or what `change` throws.
    bool change_if_as_read(const std::function<void(const struct stat& status)>& change) const;

    // Removes the file when the name still holds the file as it was read;
    // false, and nothing removed, otherwise. Throws filesystem_error "unlink"
    // (or "lstat").
    bool remove() const;

private:
    bool is_as_read(const struct stat& status) const;
    // What taking the name from the file open as `file`, whose status was
    // `before`, did to the file's other names.
    void record_own_change(int file, const struct stat& before) const;

    std::shared_ptr<const cf_descriptor_t> directory_;
    std::string name_;
    std::string path_;
    struct stat as_read_;
    std::shared_ptr<oc_own_link_changes_t> own_changes_;
};

// Throws boost::filesystem::filesystem_error `call` for `path` with the errno `error`.
[[noreturn]] void oc_throw_file_error(const char* call, const std::string& path, int error);

bool oc_same_time(const timespec& a, const timespec& b);
