#include "vadodor/config/ini_file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <stdexcept>

#include <boost/filesystem/operations.hpp>
#include <boost/system/system_error.hpp>

#include "common/full_io.h"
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

[[noreturn]] void throw_file_error(const char* call, const fs::path& path, int error)
{
    throw fs::filesystem_error(call, path,
                               boost::system::error_code(error, boost::system::system_category()));
}

std::string quoted(const fs::path& path)
{
    std::ostringstream text;
    text << path;
    return text.str();
}

// A temporary file beside `target` with its owner and mode, holding `text`.
fs::path write_temporary(const fs::path& target, const struct stat& original, const std::string& text)
{
    std::string name = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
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
    // Opening the file first keeps a removed file from being created.
    fd_guard_t fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        throw cf_system_error(errno, "open");
    struct stat original {};
    if (::fstat(fd.get(), &original) != 0)
        throw cf_system_error(errno, "fstat");
    if (cf_ini_read_text(path) != expected)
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

std::string cf_ini_read_text(const fs::path& path)
{
    fd_guard_t fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        throw_file_error("open", path, errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        throw_file_error("fstat", path, errno);
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    boost::system::error_code ec;
    cf_read_all(fd.get(), text.data(), text.size(), ec);
    if (ec)
        throw fs::filesystem_error("read", path, ec);
    return text;
}

std::shared_ptr<cf_ini_file_t> cf_ini_read_file(const fs::path& path)
{
    const std::string text = cf_ini_read_text(path);
    auto file = std::make_shared<cf_ini_file_t>(cf_ini_file_t::parse(text.data(), text.size()));
    if (cf_log_t::level_ <= cf_log_t::Debug)
        cf_log(cf_log_t::Debug,
               "Using config: " + quoted(path) + " (" + std::to_string(text.size()) + " bytes)");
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
