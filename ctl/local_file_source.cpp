#include "ctl/local_file_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

class local_reader_t : public oc_file_reader_t {
public:
    explicit local_reader_t(const std::string& path) : path_(path)
    {
        // Not blocking: the walk saw a regular file, but a FIFO may have taken its place.
        fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0)
            oc_throw_file_error("open", path, errno);
        struct stat status;
        int error = ::fstat(fd_, &status) != 0 ? errno : S_ISREG(status.st_mode) ? 0 : ENXIO;
        if (error != 0) {
            ::close(fd_);
            oc_throw_file_error("open", path, error);
        }
        identity_ = {status.st_dev, status.st_ino};
    }
    ~local_reader_t() override { ::close(fd_); }

    oc_file_identity_t identity() const override { return identity_; }

    std::size_t read(char* buffer, std::size_t size) override
    {
        for (;;) {
            ssize_t got = ::read(fd_, buffer, size);
            if (got >= 0)
                return static_cast<std::size_t>(got);
            if (errno != EINTR)
                oc_throw_file_error("read", path_, errno);
        }
    }

private:
    std::string path_;
    int fd_;
    oc_file_identity_t identity_;
};

} // namespace

void oc_local_file_source_t::for_each_file(const std::vector<std::string>& paths, const oc_file_callback_t& callback)
{
    oc_for_each_file(paths, callback, links_within_roots_);
}

std::unique_ptr<oc_file_reader_t> oc_local_file_source_t::open(const std::string& path)
{
    return std::make_unique<local_reader_t>(path);
}
