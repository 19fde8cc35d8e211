/*
 * Loops `read` or `write` on a descriptor until an exact count has moved. It reports end of file,
 * a write that moved nothing, or an errno, either through an `error_code` or by throwing.
 */
#include "common/full_io.h"

#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "common/error.h"
#include "common/system_error.h"

namespace {

// Calls `io` (read or write) until `n` bytes have moved. Returns 0 when done,
// -1 when a call moved nothing, else the errno of the failed call. A request
// of zero bytes still makes one call.
template <typename Byte, typename Io>
int transfer_all(int fd, Byte* data, std::size_t n, Io io) noexcept
{
    std::size_t done = 0;
    do {
        ssize_t moved = io(fd, data + done, n - done);
        // Trace with n=10: `read` returns 4, then 0, so `done` is 4 < 10 and the result is -1.
        // With n=0, one call returning 0 ends the loop with 0.
        if (moved > 0)
            done += static_cast<std::size_t>(moved);
        else if (moved < 0 && errno == EINTR)
            continue;
        else if (moved < 0)
            return errno;
        else if (done < n)
            return -1;
    } while (done < n);
    return 0;
}

int read_all(int fd, void* buffer, std::size_t n) noexcept
{
    return transfer_all(fd, static_cast<char*>(buffer), n, ::read);
}

int write_all(int fd, const void* bytes, std::size_t n) noexcept
{
    return transfer_all(fd, static_cast<const char*>(bytes), n, ::write);
}

} // namespace

void cf_read_all(int fd, void* buffer, std::size_t n, boost::system::error_code& ec) noexcept
{
    // -1 means end of file came first; any other nonzero value is an errno.
    if (int result = read_all(fd, buffer, n); result == -1)
        ec = cf_make_error_code(ox::EC_UNEXPECTED_EOF);
    else if (result != 0)
        ec.assign(result, boost::system::system_category());
}

void cf_read_all(int fd, void* buffer, std::size_t n)
{
    if (int result = read_all(fd, buffer, n); result == -1)
        throw std::runtime_error("unexpected eof");
    else if (result != 0)
        throw cf_system_error(result, "read");
}

void cf_write_all(int fd, const void* bytes, std::size_t n, boost::system::error_code& ec) noexcept
{
    // A write that moves nothing has no dedicated code and is reported as EC_UNEXPECTED_ERROR.
    if (int result = write_all(fd, bytes, n); result == -1)
        ec = cf_make_error_code(ox::EC_UNEXPECTED_ERROR);
    else if (result != 0)
        ec.assign(result, boost::system::system_category());
}

void cf_write_all(int fd, const void* bytes, std::size_t n)
{
    if (int result = write_all(fd, bytes, n); result == -1)
        throw boost::system::system_error(cf_make_error_code(ox::EC_UNEXPECTED_ERROR), "write");
    else if (result != 0)
        throw cf_system_error(result, "write");
}
