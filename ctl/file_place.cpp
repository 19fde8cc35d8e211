#include "ctl/file_place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <boost/filesystem/exception.hpp>

#include "ctl/own_link_changes.h"

void oc_throw_file_error(const char* call, const std::string& path, int error)
{
    throw boost::filesystem::filesystem_error(call, path,
                                              boost::system::error_code(error, boost::system::system_category()));
}

bool oc_same_time(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

oc_file_place_t::oc_file_place_t(std::shared_ptr<const cf_descriptor_t> directory, std::string name, std::string path,
                                 const struct stat& as_read, std::shared_ptr<oc_own_link_changes_t> own_changes)
    : directory_(std::move(directory)), name_(std::move(name)), path_(std::move(path)), as_read_(as_read),
      own_changes_(std::move(own_changes))
{
}

bool oc_file_place_t::change_if_as_read(const std::function<void(const struct stat& status)>& change) const
{
    // Held through the change: what it did to the file shows in its status after.
    cf_descriptor_t file(::openat(dir(), name_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!file) {
        if (errno == ENOENT)
            return false;
        oc_throw_file_error("lstat", path_, errno);
    }
    struct stat status;
    if (::fstat(file.get(), &status) != 0)
        oc_throw_file_error("lstat", path_, errno);
    if (!is_as_read(status))
        return false;
    change(status);
    if (status.st_nlink > 1)
        record_own_change(file.get(), status);
    return true;
}

bool oc_file_place_t::remove() const
{
    return change_if_as_read([this](const struct stat&) {
        if (::unlinkat(dir(), name_.c_str(), 0) != 0)
            oc_throw_file_error("unlink", path_, errno);
    });
}

bool oc_file_place_t::is_as_read(const struct stat& status) const
{
    return S_ISREG(status.st_mode) && status.st_dev == as_read_.st_dev && status.st_ino == as_read_.st_ino &&
           status.st_size == as_read_.st_size && oc_same_time(status.st_mtim, as_read_.st_mtim) &&
           own_changes_->explain({status.st_dev, status.st_ino}, as_read_.st_ctim, status.st_ctim);
}

void oc_file_place_t::record_own_change(int file, const struct stat& before) const
{
    // Only a change that left what the file holds as it was: a write that
    // came in meanwhile stays a change of another version.
    struct stat after;
    if (::fstat(file, &after) == 0 && after.st_size == before.st_size && oc_same_time(after.st_mtim, before.st_mtim))
        own_changes_->record({before.st_dev, before.st_ino}, before.st_ctim, after.st_ctim);
}
