#include "ctl/temp_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <boost/filesystem/exception.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/system/system_error.hpp>

namespace {

[[noreturn]] void throw_errno(const char* what)
{
    throw boost::system::system_error(errno, boost::system::system_category(), what);
}

[[noreturn]] void throw_file_error(const char* what, const std::string& path)
{
    throw boost::filesystem::filesystem_error(what, path,
                                              boost::system::error_code(errno, boost::system::system_category()));
}

} // namespace

oc_temp_dir_t::oc_temp_dir_t()
{
    boost::filesystem::path pattern =
        boost::filesystem::temp_directory_path() / ("orvex.ctl." + std::to_string(::getpid()) + ".XXXXXX");
    std::string text = pattern.string();
    std::vector<char> name(text.begin(), text.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data()))
        throw_errno("mkdtemp");
    path_ = name.data();
    fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        int error = errno;
        ::rmdir(path_.c_str());
        errno = error;
        throw_errno("open");
    }
}

oc_temp_dir_t::~oc_temp_dir_t()
{
    if (fd_ >= 0)
        ::close(fd_);
    boost::system::error_code ignored;
    boost::filesystem::remove_all(path_, ignored);
}

std::string oc_temp_dir_t::file(const std::string& name) const
{
    return path_ + "/" + name;
}

int oc_temp_dir_t::create_file(const std::string& name, mode_t mode) const
{
    int fd = ::openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        throw_file_error("open", file(name));
    return fd;
}

void oc_temp_dir_t::create_directory(const std::string& name) const
{
    if (::mkdirat(fd_, name.c_str(), 0700) != 0)
        throw_file_error("mkdir", file(name));
}
