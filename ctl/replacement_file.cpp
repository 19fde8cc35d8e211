/*
 * Writes a file's new content into a freshly created temporary file beside it and swaps it in
 * through the file place only on commit. commit first copies the old owner, group and permission
 * bits. The destructor removes an uncommitted temporary file only while its name still holds this
 * descriptor's file.
 */
#include "ctl/replacement_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <boost/filesystem/exception.hpp>

#include "common/full_io.h"
#include "ctl/temporary_name.h"

oc_replacement_file_t::oc_replacement_file_t(std::shared_ptr<const oc_file_place_t> place) : place_(std::move(place))
{
    const bool created = oc_claim_temporary_name(place_->name(), temporary_name_, [this](const std::string& name) {
        fd_ = ::openat(place_->dir(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND | O_CLOEXEC,
                       0200);
        return fd_ >= 0;
    });
    // errno is saved at once, before path_beside can overwrite it.
    const int error = errno;
    temporary_path_ = place_->path_beside(temporary_name_);
    if (!created)
        oc_throw_file_error("open", temporary_path_, error);
}

oc_replacement_file_t::~oc_replacement_file_t()
{
    // A commit that failed half-way may have left the scanned file under the
    // temporary name: only the replacement itself is removed.
    struct stat own;
    if (!committed_ && ::fstat(fd_, &own) == 0 &&
        oc_names_file(place_->dir(), temporary_name_, oc_file_identity_t::of(own)))
        ::unlinkat(place_->dir(), temporary_name_.c_str(), 0);
    ::close(fd_);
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
    committed_ = place_->replace(temporary_name_, fd_, [this](const struct stat& status) {
        // Owner first: changing it may clear permission bits.
        if (::fchown(fd_, status.st_uid, status.st_gid) != 0)
            oc_throw_file_error("chown", temporary_path_, errno);
        // Masking with 0777 copies only the permission bits; setuid, setgid and sticky bits are
        // dropped.
        if (::fchmod(fd_, status.st_mode & 0777) != 0)
            oc_throw_file_error("chmod", temporary_path_, errno);
    });
    return committed_;
}
