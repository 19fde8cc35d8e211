#pragma once
// Reading a rule list file: a text file of at most 64 MiB whose non-blank
// lines are the entries of one condition's list.

#include <functional>
#include <string>

#include <boost/filesystem/path.hpp>

// The largest list file that is read; one byte more is EFBIG.
constexpr std::size_t cf_rule_list_file_max_size = 67108864;

// Calls on_line with every line of the file, in order, trimmed of spaces,
// tabs and CRs at both ends; empty lines are skipped. Throws
// boost::filesystem::filesystem_error with the path and EC_NOT_ABSOLUTE_PATH,
// the errno of "open" or "fstat", EC_NOT_A_REGULAR_FILE (a FIFO or a device
// would block the daemon), EFBIG, or the "read" failure (EC_UNEXPECTED_EOF for
// a file that shrank); what on_line throws passes through.
void cf_rule_read_list_file(
    const boost::filesystem::path& path, const std::function<void(const std::string&)>& on_line);
