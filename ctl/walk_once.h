#pragma once
// Which of the files that a command's walk finds it hands on: each path once.
// Every name that the walk finds is a file of its own, hard links included,
// so that a cure of one name leaves no other name of the infected file
// behind; a path found again (a given path inside another, given twice, or
// the target of a symbolic link) is not.

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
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
    // A path as 128 bits of its SHA-256: a link costs the same whatever the
    // length of its target's path, and no user can make two paths alike.
    struct path_digest_t {
        std::uint64_t first = 0;
        std::uint64_t second = 0;
        bool operator==(const path_digest_t&) const = default;
    };
    struct digest_hash_t {
        std::size_t operator()(const path_digest_t& digest) const noexcept { return digest.first; }
    };

    static path_digest_t digest_of(const std::string& path);

    // Each given path's canonical form, where the walk finds files below it
    // by their own names; empty for a link or a path that is not there.
    std::vector<std::string> canonical_roots_;
    // The targets of links followed so far that no given path holds.
    std::unordered_set<path_digest_t, digest_hash_t> followed_;
};
