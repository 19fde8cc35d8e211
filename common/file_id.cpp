/*
 * Captures a file's device, inode and status-change time from `stat` and compares them later, so
 * that a path can be checked for replacement or modification.
 */
#include "common/file_id.h"

#include <cerrno>

#include "common/system_error.h"

void cf_file_id_t::assign(const struct stat& st) noexcept
{
    device_ = st.st_dev;
    inode_ = st.st_ino;
    change_time_ = st.st_ctim.tv_sec;
    change_time_ns_ = st.st_ctim.tv_nsec;
}

bool cf_file_id_t::differs(const struct stat& st) const noexcept
{
    cf_file_id_t other;
    other.assign(st);
    return other != *this;
}

bool cf_file_id_t::changed(const std::string& path) const
{
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0)
        return differs(st);
    // A missing file counts as changed rather than as an error.
    if (errno == ENOENT)
        return true;
    throw cf_system_error(errno, "stat");
}
