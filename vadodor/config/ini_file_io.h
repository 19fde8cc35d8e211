#pragma once
// Reading and rewriting the configuration file.

#include <memory>
#include <string>

#include <boost/filesystem/path.hpp>

class cf_ini_file_t;

// The parsed file, which must be a regular file (cf_read_regular_file). Throws
// as that does, and std::runtime_error "ini-file syntax error". Logs "Using
// config: <path> (<size> bytes)" at Debug, and a Warning for an empty file.
std::shared_ptr<cf_ini_file_t> cf_ini_read_file(const boost::filesystem::path& path);

// Replaces the file's content by `text`, atomically: a temporary file in the
// directory of the file (a symbolic link is followed) with the file's owner and
// mode, synced and renamed over it. The file must exist (it is never created)
// and still hold `expected`, the bytes last read or written, so that an edit
// made on disk meanwhile is never overwritten. Logs "IniFile: <path>: saved" at
// Debug; on failure logs "IniFile: <path>: <error>" at Error and rethrows.
void cf_ini_write_file(const boost::filesystem::path& path, const std::string& text,
                       const std::string& expected);

// Removes what saves killed before their rename left beside the file (a
// symbolic link is followed): regular files of the temporary files' naming
// that belong to this process's user, each logged at Notice. Never fails.
void cf_ini_remove_temporaries(const boost::filesystem::path& path);
