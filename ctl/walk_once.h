#pragma once
// Which of the files that a command's walk finds it hands on: each path once.
// Every name that the walk finds is a file of its own, hard links included,
// so that a cure of one name leaves no other name of the infected file
// behind; a path found again (a given path inside another, given twice, or
// the target of a symbolic link) is not.

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "ctl/walk.h"

// Whether `path` is `root` or lies below it, both spelled alike.
bool oc_path_within(const std::string& path, const std::string& root);

class oc_walk_once_t {
public:
    // `given`: the command's paths in walk order; a relative one counts as
    // made canonical against `current`.
    oc_walk_once_t(const std::vector<std::string>& given, const std::string& current);

    // True the first time a path comes: `file` as the walk of given path
    // number `root`, walked as `walked`, found it. A file found by its own
    // name is found again when an earlier given path holds it; a link's
    // target when a given path holds it (the walk hands it on by its own
    // name there, before or after) or an earlier link led to it.
    bool first_time(std::size_t root, const std::string& walked, const oc_walked_file_t& file);

private:
    // Each given path's canonical form, where the walk finds files below it
    // by their own names; empty for a link or a path that is not there.
    std::vector<std::string> canonical_roots_;
    // The targets of links followed so far that no given path holds.
    std::set<std::string> followed_;
};
