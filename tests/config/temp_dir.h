#pragma once
// A temporary directory for one test, removed with everything in it afterwards.

#include <boost/filesystem.hpp>

class temp_dir_t {
public:
    temp_dir_t()
        : path_(boost::filesystem::temp_directory_path()
                / boost::filesystem::unique_path("orvex-cfg-%%%%%%%%"))
    {
        boost::filesystem::create_directories(path_);
    }
    ~temp_dir_t()
    {
        boost::system::error_code ignored;
        boost::filesystem::remove_all(path_, ignored);
    }
    temp_dir_t(const temp_dir_t&) = delete;
    temp_dir_t& operator=(const temp_dir_t&) = delete;

    const boost::filesystem::path& path() const { return path_; }
    boost::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    boost::filesystem::path path_;
};
