#pragma once
// The tests' temporary directory with Boost.Filesystem paths, the kind the
// configuration code takes.

#include <string>

#include <boost/filesystem.hpp>

#include "tests/support/temp_dir.h"

class boost_temp_dir_t {
public:
    boost::filesystem::path path() const { return dir_.path().string(); }
    boost::filesystem::path operator/(const std::string& name) const { return path() / name; }

private:
    temp_dir_t dir_{"orvex-cfg-"};
};
