#pragma once
// Telling one file from another and one version of a file from the next: a
// file's identity (device and inode) and the comparison of its times, by
// which the places of scanned files and the record of the command's own
// changes judge whether a file is still as it was read.

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <string>

// Which file a name held when it was looked at.
struct oc_file_identity_t {
    dev_t dev = 0;
    ino_t ino = 0;

    static oc_file_identity_t of(const struct stat& status) { return {status.st_dev, status.st_ino}; }

    bool operator==(const oc_file_identity_t&) const = default;
};

// Whether two file times are the same to the nanosecond.
bool oc_same_time(const timespec& a, const timespec& b);
// Whether the file time `a` comes after `b`.
bool oc_later_time(const timespec& a, const timespec& b);

// Whether the name `name` in the directory `dir` (AT_FDCWD: a path) holds the
// file `file`; a link there is not followed.
bool oc_names_file(int dir, const std::string& name, const oc_file_identity_t& file);
