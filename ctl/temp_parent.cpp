#include "ctl/temp_parent.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sstream>

#include <boost/filesystem/operations.hpp>

#include "common/log.h"
#include "common/system_error.h"
#include "common/trusted_owner.h"
#include "ctl/owned_path.h"
#include "ctl/paths.h"

namespace {

// Nobody but root and the tool's user can rename, replace or remove what lies
// in the directory: it is theirs, and others cannot write it or, where they
// can, the sticky bit keeps them to their own entries.
bool closed_to_others(int fd)
{
    struct stat status {};
    return ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode) && cf_trusted_owner(status.st_uid)
           && ((status.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (status.st_mode & S_ISVTX) != 0);
}

// The directory at the real path `path`, opened element by element from "/"
// without following a link (one that appeared since the path was resolved is
// refused), each element checked; an empty descriptor when any fails.
cf_descriptor_t open_checked(const std::string& path)
{
    cf_descriptor_t dir(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir || !closed_to_others(dir.get()))
        return cf_descriptor_t();
    std::istringstream elements(path);
    for (std::string element; std::getline(elements, element, '/');) {
        if (element.empty())
            continue;
        cf_descriptor_t next(::openat(dir.get(), element.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next || !closed_to_others(next.get()))
            return cf_descriptor_t();
        dir = std::move(next);
    }
    return dir;
}

// "/tmp", checked as every other parent.
oc_temp_parent_t open_fallback_parent()
{
    cf_descriptor_t fd = open_checked(oc_fallback_temp_parent);
    if (!fd)
        throw cf_system_error(EACCES, std::string("Temporary directory ") + oc_quoted(oc_fallback_temp_parent));
    return {oc_fallback_temp_parent, std::move(fd)};
}

} // namespace

oc_temp_parent_t oc_open_temp_parent()
{
    const std::string given = boost::filesystem::temp_directory_path().string();
    char resolved[PATH_MAX];
    // Another user's link on the way could lead the tool anywhere, and be
    // turned elsewhere at any time: such a way is as open as a directory
    // that others can write.
    const std::string real = ::realpath(given.c_str(), resolved) && !oc_foreign_element(given) ? resolved : "";
    if (!real.empty()) {
        cf_descriptor_t fd = open_checked(real);
        if (fd)
            return {real, std::move(fd)};
    }
    if (real == oc_fallback_temp_parent)
        return open_fallback_parent();
    return oc_fall_back_from(given, "is open to other users");
}

oc_temp_parent_t oc_fall_back_from(const std::string& parent, const std::string& reason)
{
    if (cf_log_t::level_ <= cf_log_t::Warning)
        cf_log(cf_log_t::Warning,
               "Temporary directory " + oc_quoted(parent) + " " + reason + "; using " + oc_quoted(oc_fallback_temp_parent));
    return open_fallback_parent();
}
