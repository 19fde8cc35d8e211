#pragma once
// A private temporary directory of the tool: made fresh with mkdtemp (mode
// 0700, never an existing path), so no other user can place or swap files in
// it; removed with its contents when the object goes.

#include <sys/types.h>

#include <string>

class oc_temp_dir_t {
public:
    // Creates "<temporary directory>/orvex.ctl.<pid>.XXXXXX" and opens it
    // read-only. Throws boost::system::system_error "mkdtemp" or "open".
    oc_temp_dir_t();
    // Closes the directory and removes it with everything in it; errors are ignored.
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

private:
    std::string path_;
    int fd_ = -1;
};
