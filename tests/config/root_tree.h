#pragma once
// A temporary tree that stands in for the daemon's directories in builder
// tests: run, lib, cache and temp under one fresh directory, removed at the end.

#include <string>

#include "tests/config/temp_dir.h"

namespace ox {
class RootConfig;
}

class root_tree_t
{
public:
    root_tree_t();

    // `name` in the tree, whose top is in canonical form.
    std::string path(const std::string& name) const { return top_ + "/" + name; }
    // Points Root's run, var-lib, cache and temp directories into the tree.
    void fill(ox::RootConfig& root) const;

private:
    boost_temp_dir_t dir_;
    std::string top_;
};
