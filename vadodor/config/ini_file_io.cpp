#include "vadodor/config/ini_file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <sstream>
#include <stdexcept>

#include <boost/filesystem/operations.hpp>
#include <boost/system/system_error.hpp>

#include "common/ascii.h"
#include "common/full_io.h"
#include "common/regular_file.h"
#include "common/log.h"
#include "common/system_error.h"
#include "vadodor/config/ini_file.h"

namespace fs = boost::filesystem;

namespace {

// Closes a descriptor on every path out of a scope.
class fd_guard_t {
public:
    explicit fd_guard_t(int fd) : fd_(fd) {}
    ~fd_guard_t()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    fd_guard_t(const fd_guard_t&) = delete;
    fd_guard_t& operator=(const fd_guard_t&) = delete;
    int get() const { return fd_; }
    // Closes now, reporting the failure that a deferred close would lose.
    void close(const std::string& context)
    {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0)
            throw cf_system_error(errno, context);
    }

private:
    int fd_;
};

std::string quoted(const fs::path& path)
{
    std::ostringstream text;
    text << path;
    return text.str();
}

// What the names of the temporary files of a save begin with: a dot, the
// file's name and a dot; mkstemp's six letters and digits follow.
std::string temporary_prefix(const fs::path& target)
{
    return "." + target.filename().string() + ".";
}

constexpr std::size_t temporary_suffix_size = 6;

bool is_temporary_name(const std::string& name, const std::string& prefix)
{
    return name.size() == prefix.size() + temporary_suffix_size && name.starts_with(prefix)
        && std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](char c) { return cf_ascii_is_letter(c) || cf_ascii_is_digit(c); });
}

// A temporary file beside `target` with its owner and mode, holding `text`.
fs::path write_temporary(const fs::path& target, const struct stat& original, const std::string& text)
{
    const std::string pattern = temporary_prefix(target) + std::string(temporary_suffix_size, 'X');
    std::string name = (target.parent_path() / pattern).string();
    fd_guard_t fd(::mkostemp(name.data(), O_CLOEXEC));
    if (fd.get() < 0)
        throw cf_system_error(errno, "mkstemp");
    try {
        if (::fchown(fd.get(), original.st_uid, original.st_gid) != 0)
            throw cf_system_error(errno, "fchown");
        if (::fchmod(fd.get(), original.st_mode & 07777) != 0)
            throw cf_system_error(errno, "fchmod");
        cf_write_all(fd.get(), text.data(), text.size());
        if (::fsync(fd.get()) != 0)
            throw cf_system_error(errno, "fsync");
        fd.close("close");
    } catch (...) {
        ::unlink(name.c_str());
        throw;
    }
    return name;
}

void sync_directory(const fs::path& directory)
{
    fd_guard_t fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0)
        ::fsync(fd.get());
}

void replace_file(const fs::path& path, const std::string& text, const std::string& expected)
{
    // Reading the file first keeps a removed file from being created.
    struct stat original {};
    if (cf_read_regular_file(path, &original) != expected)
        throw std::runtime_error("the file changed on disk since it was read");
    const fs::path target = fs::canonical(path);
    const fs::path temporary = write_temporary(target, original, text);
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        throw cf_system_error(error, "rename");
    }
    sync_directory(target.parent_path());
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
        throw;
    }
    if (cf_log_t::level_ <= cf_log_t::Debug)
        cf_log(cf_log_t::Debug, "IniFile: " + quoted(path) + ": saved");
}

void cf_ini_remove_temporaries(const fs::path& path)
{
    boost::system::error_code error;
    const fs::path target = fs::canonical(path, error);
    if (error)
        return;
    const std::string prefix = temporary_prefix(target);
    for (fs::directory_iterator entry(target.parent_path(), error), end; !error && entry != end;
         entry.increment(error)) {
        const fs::path& found = entry->path();
        struct stat status {};
        // Only what a save of this user leaves: never a link, a directory or
        // another user's file that happens to be named alike.
        if (!is_temporary_name(found.filename().string(), prefix) || ::lstat(found.c_str(), &status) != 0
            || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid())
            continue;
        if (::unlink(found.c_str()) == 0 && cf_log_t::level_ <= cf_log_t::Notice)
            cf_log(cf_log_t::Notice, "IniFile: removed " + quoted(found) + ", left by an unfinished save");
    }
}
