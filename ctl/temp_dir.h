#pragma once
// A private temporary directory of the tool: made fresh (mode 0700, never an
// existing path) in a parent that no other user can change the way to
// (oc_open_temp_parent), so nobody else can place, swap or rename anything in
// it; removed with its contents through its descriptors, never by path.

#include <sys/types.h>

#include <string>

#include "common/descriptor.h"

class oc_temp_dir_t {
public:
    // Creates "<parent>/orvex.ctl.<pid>.<6 hexadecimal digits>" and opens it;
    // where the parent takes no new directory, it is made in "/tmp" instead,
    // with a Warning (oc_fall_back_after). Throws what oc_open_temp_parent
    // throws, boost::filesystem::filesystem_error "mkdir" with the path, or
    // boost::system::system_error "open".
    oc_temp_dir_t();
    // Removes the directory with everything in it (remove); errors are ignored.
    ~oc_temp_dir_t();

    oc_temp_dir_t(const oc_temp_dir_t&) = delete;
    oc_temp_dir_t& operator=(const oc_temp_dir_t&) = delete;

    const std::string& path() const { return path_; }
    // The path of `name` inside the directory.
    std::string file(const std::string& name) const;

    // Creates the new file `name` inside (it must not exist yet) with `mode` and
    // returns its descriptor, open for writing and close-on-exec. Throws
    // boost::filesystem::filesystem_error "open" with the path.
    int create_file(const std::string& name, mode_t mode) const;
    // Creates the directory `name` inside with mode 0700. Throws
    // boost::filesystem::filesystem_error "mkdir" with the path.
    void create_directory(const std::string& name) const;

    // Empties the directory through its descriptor, then removes it from its
    // parent while its name there still leads to it; errors are ignored. Makes
    // async-signal-safe calls only, so a forked child may call it.
    void remove() const noexcept;

private:
    // Makes the directory under a fresh name in `parent`; returns 0 or the errno.
    int make_in(int parent);

    std::string path_;
    std::string name_;
    cf_descriptor_t parent_;
    cf_descriptor_t fd_;
};
