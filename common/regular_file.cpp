/*
 * Opens a file for reading without blocking and rejects anything but a regular file. It then reads
 * the whole content in one piece, capped by a size limit, and throws every failure as a
 * filesystem_error that carries the path.
 */
#include "common/regular_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <boost/filesystem/exception.hpp>

#include "common/error.h"
#include "common/full_io.h"

namespace {

using boost::filesystem::filesystem_error;

// Wraps a raw errno value so that it can travel inside a filesystem_error.
boost::system::error_code system_code(int value)
{
    return {value, boost::system::system_category()};
}

} // namespace

cf_descriptor_t cf_open_regular_file(const boost::filesystem::path& path, struct stat& status)
{
    cf_descriptor_t file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file)
        throw filesystem_error("open", path, system_code(errno));
    if (::fstat(file.get(), &status) != 0)
        throw filesystem_error("fstat", path, system_code(errno));
    if (!S_ISREG(status.st_mode))
        throw filesystem_error("", path, cf_make_error_code(ox::EC_NOT_A_REGULAR_FILE));
    return file;
}

std::string cf_read_regular_file(const boost::filesystem::path& path, struct stat* status, std::size_t max_size)
{
    struct stat facts {};
    const cf_descriptor_t file = cf_open_regular_file(path, facts);
    // With max_size at 16 MiB, a file of 16 MiB plus one byte throws EFBIG before any byte is
    // read.
    const auto size = static_cast<std::size_t>(facts.st_size);
    if (size > max_size)
        throw filesystem_error("", path, system_code(EFBIG));
    std::string content(size, '\0');
    boost::system::error_code failure;
    cf_read_all(file.get(), content.data(), size, failure);
    if (failure)
        throw filesystem_error("read", path, failure);
    // status is written only once the read has succeeded, so a caller's struct stays untouched on
    // any throw.
    if (status)
        *status = facts;
    return content;
}
