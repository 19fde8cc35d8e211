#pragma once
// Reading and writing exact byte counts on a descriptor, retrying interrupted calls.

#include <cstddef>

#include <boost/system/error_code.hpp>

// Reads exactly `n` bytes into `buffer`. End of file first sets EC_UNEXPECTED_EOF,
// a failure its errno (system category); `ec` is untouched on success.
void cf_read_all(int fd, void* buffer, std::size_t n, boost::system::error_code& ec) noexcept;
// As above; throws std::runtime_error "unexpected eof" or cf_system_error "read".
void cf_read_all(int fd, void* buffer, std::size_t n);

// Writes all `n` bytes. A write that transfers nothing sets EC_UNEXPECTED_ERROR,
// a failure its errno (system category); `ec` is untouched on success.
void cf_write_all(int fd, const void* bytes, std::size_t n, boost::system::error_code& ec) noexcept;
// As above; throws system_error EC_UNEXPECTED_ERROR "write" or cf_system_error "write".
void cf_write_all(int fd, const void* bytes, std::size_t n);
