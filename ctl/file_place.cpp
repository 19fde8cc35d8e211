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
                                 oc_file_identity_t identity)
    : directory_(std::move(directory)), name_(std::move(name)), path_(std::move(path)), identity_(identity)
{
}

bool oc_file_place_t::holds(struct stat& status) const
{
    if (::fstatat(dir(), name_.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return false;
        oc_throw_file_error("lstat", path_, errno);
    }
    return S_ISREG(status.st_mode) && oc_file_identity_t{status.st_dev, status.st_ino} == identity_;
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
