#pragma once
// The identity of a file as seen by stat, to notice that a file was replaced
// or changed.

#include <sys/stat.h>

#include <cstdint>
#include <string>

class cf_file_id_t {
public:
    // Sets all fields to zero.
    void clear() noexcept { *this = cf_file_id_t(); }
    // Takes device, inode and change time of `st`.
    void assign(const struct stat& st) noexcept;
    // True when device, inode or change time of `st` differ from this identity.
    bool differs(const struct stat& st) const noexcept;
    // True when the file at `path` (links followed) differs or is gone.
    // Throws cf_system_error "stat" for any other failure.
    bool changed(const std::string& path) const;

    bool operator==(const cf_file_id_t&) const = default;

private:
    std::uint64_t device_ = 0;
    std::uint64_t inode_ = 0;
    // Seconds and nanoseconds: a file rewritten within the second it was read
    // in must still count as changed.
    std::int64_t change_time_ = 0;
    std::int64_t change_time_ns_ = 0;
};
