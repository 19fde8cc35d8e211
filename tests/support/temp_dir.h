#pragma once
// A fresh directory for one test under the system's temporary directory,
// removed with everything in it at the end (by the keeper, tests/support/keeper.h,
// should the test not reach it or a process still write in it), searchable by
// other users. Its path is short, so that Unix socket paths under it stay
// within their 107 bytes: where the temporary directory's own path is too
// long for that, it lies in a folder of the program's own in /tmp.

#include <filesystem>
#include <string>

class temp_dir_t {
public:
    // Creates "<tmp>/<prefix>XXXXXX"; throws std::system_error when it cannot.
    explicit temp_dir_t(const std::string& prefix = "orvex-");
    ~temp_dir_t();
    temp_dir_t(const temp_dir_t&) = delete;
    temp_dir_t& operator=(const temp_dir_t&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};
