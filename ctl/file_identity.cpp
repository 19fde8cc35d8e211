/*
 * Compares file times field by field and checks, without following links, whether a name still
 * holds a given file.
 */
#include "ctl/file_identity.h"

#include <fcntl.h>

bool oc_same_time(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool oc_later_time(const timespec& a, const timespec& b)
{
    // Seconds decide first; nanoseconds only break a tie.
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

bool oc_names_file(int dir, const std::string& name, const oc_file_identity_t& file)
{
    struct stat status;
    return ::fstatat(dir, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && oc_file_identity_t::of(status) == file;
}
