#pragma once
// Reading and rewriting the configuration file.

#include <memory>
#include <string>

#include <boost/filesystem/path.hpp>

class cf_ini_file_t;

// The file's bytes: one read of the size fstat reports. Throws
// boost::filesystem::filesystem_error naming "open", "fstat" or "read".
std::string cf_ini_read_text(const boost::filesystem::path& path);

// The parsed file. Throws as cf_ini_read_text, and std::runtime_error
// "ini-file syntax error". Logs "Using config: <path> (<size> bytes)" at Debug.
std::shared_ptr<cf_ini_file_t> cf_ini_read_file(const boost::filesystem::path& path);

// Replaces the file's content by `text`, atomically: a temporary file in the
// directory of the file (a symbolic link is followed) with the file's owner and
// mode, synced and renamed over it. The file must exist (it is never created)
// and still hold `expected`, the bytes last read or written, so that an edit
// made on disk meanwhile is never overwritten. Logs "IniFile: <path>: saved" at
// Debug; on failure logs "IniFile: <path>: <error>" at Error and rethrows.
void cf_ini_write_file(const boost::filesystem::path& path, const std::string& text,
                       const std::string& expected);
