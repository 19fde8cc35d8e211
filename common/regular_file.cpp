#include "common/regular_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <boost/filesystem/exception.hpp>

#include "common/error.h"
#include "common/full_io.h"

namespace {

using boost::filesystem::filesystem_error;

// Closes the descriptor on every way out.
class descriptor_t {
public:
    explicit descriptor_t(int fd) : fd_(fd) {}
    descriptor_t(const descriptor_t&) = delete;
    descriptor_t& operator=(const descriptor_t&) = delete;
    ~descriptor_t() { ::close(fd_); }

    int get() const { return fd_; }

private:
    int fd_;
};

boost::system::error_code system_code(int value)
{
    return {value, boost::system::system_category()};
}

} // namespace

std::string cf_read_regular_file(const boost::filesystem::path& path, struct stat* status, std::size_t max_size)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw filesystem_error("open", path, system_code(errno));
    const descriptor_t file(fd);
    struct stat facts {};
    if (::fstat(file.get(), &facts) != 0)
        throw filesystem_error("fstat", path, system_code(errno));
    if (!S_ISREG(facts.st_mode))
        throw filesystem_error("", path, cf_make_error_code(ox::EC_NOT_A_REGULAR_FILE));
    const auto size = static_cast<std::size_t>(facts.st_size);
    if (size > max_size)
        throw filesystem_error("", path, system_code(EFBIG));
    std::string content(size, '\0');
    boost::system::error_code failure;
    cf_read_all(file.get(), content.data(), size, failure);
    if (failure)
        throw filesystem_error("read", path, failure);
    if (status)
        *status = facts;
    return content;
}
