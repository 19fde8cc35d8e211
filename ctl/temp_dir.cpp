#include "ctl/temp_dir.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <boost/filesystem/exception.hpp>

#include "common/system_error.h"
#include "ctl/temp_parent.h"

namespace {

// Attempts at a name nobody has taken before giving up, as mkdtemp makes.
const int name_attempts = 100;

[[noreturn]] void throw_file_error(const char* what, const std::string& path, int error = errno)
{
    throw boost::filesystem::filesystem_error(what, path,
                                              boost::system::error_code(error, boost::system::system_category()));
}

// Six random hexadecimal digits.
std::string random_suffix()
{
    unsigned char bytes[3] = {};
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
        throw cf_system_error(errno, "getrandom");
    static const char digits[] = "0123456789abcdef";
    std::string suffix;
    for (unsigned char byte : bytes) {
        suffix += digits[byte >> 4];
        suffix += digits[byte & 0xf];
    }
    return suffix;
}

// The entries of a directory as the kernel lists them (getdents64): the
// C library's readdir allocates, which a forked child may not.
struct dirent64_t {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

bool is_dot_or_dot_dot(const char* name)
{
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// Removes the entry `name` of the directory `dir`: a directory after its
// contents. Descends through descriptors only and never follows a link.
bool remove_entry(int dir, const char* name) noexcept;

// Removes everything inside `dir`; stops when a pass over it removes nothing more.
void remove_contents(int dir) noexcept
{
    char buffer[4096];
    for (bool removed = true; removed;) {
        removed = false;
        if (::lseek(dir, 0, SEEK_SET) != 0)
            return;
        for (long size; (size = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer)) > 0;) {
            for (long at = 0; at < size;) {
                const auto* entry = reinterpret_cast<const dirent64_t*>(buffer + at);
                at += entry->d_reclen;
                if (!is_dot_or_dot_dot(entry->d_name) && remove_entry(dir, entry->d_name))
                    removed = true;
            }
        }
    }
}

bool remove_entry(int dir, const char* name) noexcept
{
    if (::unlinkat(dir, name, 0) == 0)
        return true;
    if (errno != EISDIR)
        return false;
    const int inner = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (inner < 0)
        return false;
    remove_contents(inner);
    ::close(inner);
    return ::unlinkat(dir, name, AT_REMOVEDIR) == 0;
}

} // namespace

oc_temp_dir_t::oc_temp_dir_t()
{
    oc_temp_parent_t parent = oc_open_temp_parent();
    int error = make_in(parent.fd.get());
    // A directory that takes no new directory (a pseudo file system, a full
    // or read-only one) still leaves the tool the one every system has.
    if (error != 0 && parent.path != oc_fallback_temp_parent) {
        parent = oc_fall_back_after(parent.path, error);
        error = make_in(parent.fd.get());
    }
    parent_ = std::move(parent.fd);
    path_ = parent.path + "/" + name_;
    if (error != 0)
        throw_file_error("mkdir", path_, error);
    fd_ = cf_descriptor_t(::openat(parent_.get(), name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd_) {
        const int error = errno;
        ::unlinkat(parent_.get(), name_.c_str(), AT_REMOVEDIR);
        throw cf_system_error(error, "open");
    }
}

int oc_temp_dir_t::make_in(int parent)
{
    const std::string prefix = "orvex.ctl." + std::to_string(::getpid()) + ".";
    for (int attempt = 0;; ++attempt) {
        name_ = prefix + random_suffix();
        if (::mkdirat(parent, name_.c_str(), 0700) == 0)
            return 0;
        if (errno != EEXIST || attempt + 1 == name_attempts)
            return errno;
    }
}

oc_temp_dir_t::~oc_temp_dir_t()
{
    remove();
}

void oc_temp_dir_t::remove() const noexcept
{
    remove_contents(fd_.get());
    struct stat held {}, named {};
    if (::fstat(fd_.get(), &held) == 0 && ::fstatat(parent_.get(), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0
        && held.st_dev == named.st_dev && held.st_ino == named.st_ino)
        ::unlinkat(parent_.get(), name_.c_str(), AT_REMOVEDIR);
}

std::string oc_temp_dir_t::file(const std::string& name) const
{
    return path_ + "/" + name;
}

int oc_temp_dir_t::create_file(const std::string& name, mode_t mode) const
{
    int fd = ::openat(fd_.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        throw_file_error("open", file(name));
    return fd;
}

void oc_temp_dir_t::create_directory(const std::string& name) const
{
    if (::mkdirat(fd_.get(), name.c_str(), 0700) != 0)
        throw_file_error("mkdir", file(name));
}
