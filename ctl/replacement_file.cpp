#include "ctl/replacement_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include <boost/filesystem/exception.hpp>
#include <boost/filesystem/path.hpp>

#include "common/full_io.h"

namespace {

std::string unique_name()
{
    static const char digits[] = "0123456789abcdef";
    std::random_device device;
    std::string name = "%%%%-%%%%-%%%%-%%%%";
    for (char& c : name)
        if (c == '%')
            c = digits[device() % 16];
    return name;
}

} // namespace

oc_replacement_file_t::oc_replacement_file_t(std::shared_ptr<const oc_file_place_t> place) : place_(std::move(place))
{
    // A name that happens to exist already is drawn again.
    for (int attempt = 0; fd_ < 0; ++attempt) {
        temporary_name_ = unique_name();
        temporary_path_ = (boost::filesystem::path(place_->path()).parent_path() / temporary_name_).string();
        fd_ = ::openat(place_->dir(), temporary_name_.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND | O_CLOEXEC, 0200);
        if (fd_ < 0 && (errno != EEXIST || attempt == 16))
            oc_throw_file_error("open", temporary_path_, errno);
    }
}

oc_replacement_file_t::~oc_replacement_file_t()
{
    ::close(fd_);
    if (!committed_)
        ::unlinkat(place_->dir(), temporary_name_.c_str(), 0);
}

void oc_replacement_file_t::write(const char* bytes, std::size_t size)
{
    boost::system::error_code error;
    cf_write_all(fd_, bytes, size, error);
    if (error)
        throw boost::filesystem::filesystem_error("write", temporary_path_, error);
}

bool oc_replacement_file_t::commit()
{
    committed_ = place_->change_if_as_read([this](const struct stat& status) {
        // Owner first: changing it may clear permission bits.
        (void)::fchown(fd_, status.st_uid, status.st_gid);
        (void)::fchmod(fd_, status.st_mode & 0777);
        if (::renameat(place_->dir(), temporary_name_.c_str(), place_->dir(), place_->name().c_str()) != 0)
            throw boost::filesystem::filesystem_error(
                "rename", temporary_path_, place_->path(),
                boost::system::error_code(errno, boost::system::system_category()));
    });
    return committed_;
}
