#include "ctl/file_place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <boost/filesystem/exception.hpp>
#include <boost/filesystem/path.hpp>

namespace fs = boost::filesystem;

void oc_throw_file_error(const char* call, const std::string& path, int error)
{
    throw fs::filesystem_error(call, path, boost::system::error_code(error, boost::system::system_category()));
}

oc_file_place_t::oc_file_place_t(const std::string& path)
    : path_(path), name_(fs::path(path).filename().string())
{
    std::string directory = fs::path(path).parent_path().string();
    if (directory.empty())
        directory = ".";
    dir_ = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir_ < 0)
        oc_throw_file_error("open", directory, errno);
}

oc_file_place_t::~oc_file_place_t()
{
    ::close(dir_);
}

bool oc_file_place_t::holds(const oc_file_identity_t& identity, struct stat& status) const
{
    if (::fstatat(dir_, name_.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return false;
        oc_throw_file_error("lstat", path_, errno);
    }
    return S_ISREG(status.st_mode) && status.st_dev == identity.dev && status.st_ino == identity.ino;
}

bool oc_file_place_t::remove(const oc_file_identity_t& identity) const
{
    struct stat status;
    if (!holds(identity, status))
        return false;
    if (::unlinkat(dir_, name_.c_str(), 0) != 0)
        oc_throw_file_error("unlink", path_, errno);
    return true;
}
