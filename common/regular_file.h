#pragma once
// Reading a file that the daemon was pointed at by a configured path: it must
// be a regular file, and opening it must not block (a FIFO would otherwise
// hold the event loop until somebody writes to it).

#include <sys/stat.h>

#include <cstddef>
#include <limits>
#include <string>

#include <boost/filesystem/path.hpp>

#include "common/descriptor.h"

// Opens the regular file at `path` read-only, non-blocking and close-on-exec;
// `status` receives its fstat. Throws boost::filesystem::filesystem_error with
// the path and the errno of "open" or "fstat", or EC_NOT_A_REGULAR_FILE.
cf_descriptor_t cf_open_regular_file(const boost::filesystem::path& path, struct stat& status);

// The size above which a state file of the daemon ("update.st",
// "backup.info", "hq_store.cfg", "version.ini") is a damaged one: none comes
// near it, and a larger one is refused before it is read.
constexpr std::size_t cf_state_file_max_size = 16 * 1024 * 1024;

// The whole content of the regular file at `path`, read in one piece of the
// size that fstat reports; `status`, when given, receives that fstat. Opens
// read-only, non-blocking and close-on-exec. Throws
// boost::filesystem::filesystem_error with the path and the errno of "open" or
// "fstat", EC_NOT_A_REGULAR_FILE, EFBIG for a file larger than `max_size`, or
// the "read" failure (EC_UNEXPECTED_EOF for a file that shrank).
std::string cf_read_regular_file(const boost::filesystem::path& path, struct stat* status = nullptr,
                                 std::size_t max_size = std::numeric_limits<std::size_t>::max());
