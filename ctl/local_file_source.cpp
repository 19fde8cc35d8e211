#include "ctl/local_file_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include <boost/system/system_error.hpp>

#include "common/descriptor.h"
#include "common/error.h"
#include "common/system_error.h"
#include "ctl/content_digest.h"
#include "ctl/given_path.h"

namespace {

boost::system::system_error not_the_walked_file(ox::ErrorCode code)
{
    return boost::system::system_error(cf_make_error_code(code));
}

// The failed open of a name that the walk saw holding a regular file, by
// what the error says the name held at the open; a later look proves
// nothing, since a user who swaps two names in a loop has put the old one
// back by then. Only a special file (a socket, a device) fails an open with
// ENXIO or ENODEV; a name that holds nothing (ENOENT), or a file that its
// owner holds against readers (a lease: EWOULDBLOCK), is no longer the file
// that the walk saw. Any other error is the file's own or the tool's.
[[noreturn]] void open_failed(int error)
{
    if (error == ENXIO || error == ENODEV)
        throw not_the_walked_file(ox::EC_NOT_A_REGULAR_FILE);
    if (error == ENOENT || error == EWOULDBLOCK)
        throw not_the_walked_file(ox::EC_FILE_WAS_CHANGED);
    throw cf_system_error(error, "open");
}

class local_reader_t : public oc_file_reader_t {
public:
    // Without `own_changes` the file is read only.
    local_reader_t(const oc_walked_file_t& file, std::shared_ptr<oc_own_link_changes_t> own_changes)
        : file_(file), own_changes_(std::move(own_changes)),
          content_(own_changes_ ? std::make_shared<oc_content_digest_t>() : nullptr)
    {
        // Not blocking: the walk saw a regular file, but a FIFO may have taken its place.
        fd_ = cf_descriptor_t(
            ::openat(file.directory->get(), file.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        // No path in the errors: the walk's Warning names the file.
        if (!fd_) {
            const int error = errno;
            if (oc_link_took_place(error))
                throw oc_symlink_skipped_t();
            open_failed(error);
        }
        if (::fstat(fd_.get(), &as_read_) != 0)
            throw cf_system_error(errno, "open");
        // What was opened is not what the walk saw: the name was swapped since.
        if (!S_ISREG(as_read_.st_mode))
            throw not_the_walked_file(ox::EC_NOT_A_REGULAR_FILE);
        if (oc_file_identity_t::of(as_read_) != file.identity)
            throw not_the_walked_file(ox::EC_FILE_WAS_CHANGED);
    }

    // The file as long as it was at its open, or shorter if it shrinks: its
    // owner could otherwise keep root's scan reading for as long as they
    // grow it (a sparse terabyte takes an instant), and bytes written after
    // the open are no more the scan's than those written after its end. What
    // was scanned is then what the digest holds, so a file grown meanwhile
    // differs from it and is not written back.
    std::size_t read(char* buffer, std::size_t size) override
    {
        size = static_cast<std::size_t>(std::min<std::uint64_t>(size, size_at_open() - read_so_far_));
        if (size == 0)
            return 0;
        for (;;) {
            ssize_t got = ::read(fd_.get(), buffer, size);
            if (got >= 0) {
                read_so_far_ += static_cast<std::uint64_t>(got);
                if (content_)
                    content_->update(buffer, static_cast<std::size_t>(got));
                return static_cast<std::size_t>(got);
            }
            if (errno != EINTR)
                oc_throw_file_error("read", file_.path, errno);
        }
    }

    std::unique_ptr<oc_file_place_t> place() const override
    {
        if (!own_changes_)
            return nullptr;
        return std::make_unique<oc_file_place_t>(file_.directory, file_.name, file_.path, as_read_, content_,
                                                 own_changes_);
    }

private:
    std::uint64_t size_at_open() const { return static_cast<std::uint64_t>(as_read_.st_size); }

    oc_walked_file_t file_;
    std::shared_ptr<oc_own_link_changes_t> own_changes_;
    // What was read so far, when the file may be written back.
    std::shared_ptr<oc_content_digest_t> content_;
    cf_descriptor_t fd_;
    // Taken before the first read: whatever is written into the file from
    // then on makes the file differ from it.
    struct stat as_read_;
    std::uint64_t read_so_far_ = 0;
};

} // namespace

void oc_local_file_source_t::for_each_file(const std::vector<std::string>& paths, const oc_walk_callbacks_t& callbacks)
{
    oc_for_each_file(paths, callbacks, writes_back_);
}

std::unique_ptr<oc_file_reader_t> oc_local_file_source_t::open(const oc_walked_file_t& file)
{
    return std::make_unique<local_reader_t>(file, writes_back_ ? own_changes_ : nullptr);
}
