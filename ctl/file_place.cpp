#include "ctl/file_place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <boost/filesystem/exception.hpp>

void oc_throw_file_error(const char* call, const std::string& path, int error)
{
    throw boost::filesystem::filesystem_error(call, path,
                                              boost::system::error_code(error, boost::system::system_category()));
}

oc_file_place_t::oc_file_place_t(std::shared_ptr<const cf_descriptor_t> directory, std::string name, std::string path,
                                 const struct stat& as_read)
    : directory_(std::move(directory)), name_(std::move(name)), path_(std::move(path)), as_read_(as_read)
{
}

namespace {

bool same_time(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

bool oc_file_place_t::holds(struct stat& status) const
{
    if (::fstatat(dir(), name_.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return false;
        oc_throw_file_error("lstat", path_, errno);
    }
    return S_ISREG(status.st_mode) && status.st_dev == as_read_.st_dev && status.st_ino == as_read_.st_ino &&
           status.st_size == as_read_.st_size && same_time(status.st_mtim, as_read_.st_mtim) &&
           same_time(status.st_ctim, as_read_.st_ctim);
}

bool oc_file_place_t::remove() const
{
    struct stat status;
    if (!holds(status))
        return false;
    if (::unlinkat(dir(), name_.c_str(), 0) != 0)
        oc_throw_file_error("unlink", path_, errno);
    return true;
}
