/*
 * Reads the configuration file into a parsed document, and writes text back over the file only
 * while the disk still holds the bytes the caller last saw. cf_ini_read_file reads, parses and
 * logs the file. cf_ini_write_file hands the work to the local replace_file, which compares the
 * file's current bytes with `expected` and then passes the new text, the old permission bits and
 * the old owner to cf_replace_file. Any failure is logged and rethrown. cf_ini_remove_temporaries
 * resolves the path and logs each leftover that the replacement helper removes.
 */
#include "vadodor/config/ini_file_io.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <sstream>
#include <stdexcept>

#include <boost/filesystem/operations.hpp>
#include <boost/system/system_error.hpp>

#include "common/regular_file.h"
#include "common/log.h"
#include "common/replace_file.h"
#include "common/system_error.h"
#include "vadodor/config/ini_file.h"

namespace fs = boost::filesystem;

namespace {

// Streams the path through boost::filesystem's operator<<, which writes it quoted, so names with
// blanks stay readable in log lines.
std::string quoted(const fs::path& path)
{
    std::ostringstream text;
    text << path;
    return text.str();
}

void replace_file(const fs::path& path, const std::string& text, const std::string& expected)
{
    // Reading the file first keeps a removed file from being created.
    struct stat original {};
    // Any difference throws before anything is written, including a file that was truncated or
    // re-saved since the last read.
    if (cf_read_regular_file(path, &original) != expected)
        throw std::runtime_error("the file changed on disk since it was read");
    // The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the file-type
    // bits; canonical resolves a symbolic link, so the replacement lands beside the real file.
    cf_replace_file(fs::canonical(path), text, original.st_mode & 07777,
                    cf_file_owner_t{original.st_uid, original.st_gid});
}

} // namespace

std::shared_ptr<cf_ini_file_t> cf_ini_read_file(const fs::path& path)
{
    const std::string text = cf_read_regular_file(path);
    auto file = std::make_shared<cf_ini_file_t>(cf_ini_file_t::parse(text.data(), text.size()));
    if (cf_log_t::level_ <= cf_log_t::Debug)
        cf_log(cf_log_t::Debug,
               "Using config: " + quoted(path) + " (" + std::to_string(text.size()) + " bytes)");
    if (text.empty() && cf_log_t::level_ <= cf_log_t::Warning)
        cf_log(cf_log_t::Warning, "IniStore: " + quoted(path) + " is empty: every option takes its default");
    return file;
}

void cf_ini_write_file(const fs::path& path, const std::string& text, const std::string& expected)
{
    try {
        replace_file(path, text, expected);
    } catch (const std::exception& error) {
        if (cf_log_t::level_ <= cf_log_t::Error)
            cf_log(cf_log_t::Error, "IniFile: " + quoted(path) + ": " + error.what());
        // A bare throw rethrows the original object, so callers still see its own exception type.
        throw;
    }
    if (cf_log_t::level_ <= cf_log_t::Debug)
        cf_log(cf_log_t::Debug, "IniFile: " + quoted(path) + ": saved");
}

void cf_ini_remove_temporaries(const fs::path& path)
{
    boost::system::error_code error;
    // This is the non-throwing overload: a missing file simply means there is nothing to clean up.
    const fs::path target = fs::canonical(path, error);
    if (error)
        return;
    for (const fs::path& removed : cf_remove_replacement_leftovers(target))
        if (cf_log_t::level_ <= cf_log_t::Notice)
            cf_log(cf_log_t::Notice, "IniFile: removed " + quoted(removed) + ", left by an unfinished save");
}
