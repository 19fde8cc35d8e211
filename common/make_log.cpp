#include "common/make_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>

#include <boost/filesystem/exception.hpp>

#include "common/console_log.h"
#include "common/file_log.h"
#include "common/trusted_owner.h"
#include "common/syslog_log.h"
#include "log.pb.h"

namespace {

int syslog_facility(const ox::Log& record)
{
    switch (record.facility()) {
        case ox::Log::USER: return LOG_USER;
        case ox::Log::MAIL: return LOG_MAIL;
        case ox::Log::LOCAL0: return LOG_LOCAL0;
        case ox::Log::LOCAL1: return LOG_LOCAL1;
        case ox::Log::LOCAL2: return LOG_LOCAL2;
        case ox::Log::LOCAL3: return LOG_LOCAL3;
        case ox::Log::LOCAL4: return LOG_LOCAL4;
        case ox::Log::LOCAL5: return LOG_LOCAL5;
        case ox::Log::LOCAL6: return LOG_LOCAL6;
        case ox::Log::LOCAL7: return LOG_LOCAL7;
        default: return LOG_DAEMON;
    }
}

// Opens the log file for appending, following a symbolic link in its last
// element only when a trusted user made it: in a directory that others may
// write, a planted link would make us append to any file we can write. The link
// must still be the same one once the file is open, so that one swapped in
// meanwhile is not followed either. Fails with errno set (ELOOP for a link
// refused).
int open_log_file(const std::string& path)
{
    constexpr int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC;
    int fd = ::open(path.c_str(), flags | O_NOFOLLOW, 0644);
    if (fd >= 0 || errno != ELOOP)
        return fd;
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode) || !cf_trusted_owner(link.st_uid)) {
        errno = ELOOP;
        return -1;
    }
    fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0)
        return fd;
    struct stat after {};
    if (::lstat(path.c_str(), &after) != 0 || after.st_ino != link.st_ino || after.st_dev != link.st_dev
        || !cf_trusted_owner(after.st_uid)) {
        ::close(fd);
        errno = ELOOP;
        return -1;
    }
    return fd;
}

std::shared_ptr<cf_log_t> make_file_log(const std::string& path)
{
    int fd = open_log_file(path);
    if (fd < 0) {
        throw boost::filesystem::filesystem_error(
            "Cannot create log", path, boost::system::error_code(errno, boost::system::system_category()));
    }
    return std::make_shared<cf_file_log_t>(fd, true);
}

} // namespace

std::shared_ptr<cf_log_t> cf_make_log(const ox::Log& record)
{
    switch (record.type()) {
        case ox::Log::FILE:
            return make_file_log(record.path());
        case ox::Log::STDERR:
            if (record.show_timestamp())
                return std::make_shared<cf_file_log_t>(STDERR_FILENO, false);
            return cf_make_console_log();
        case ox::Log::SYSLOG:
            return std::make_shared<cf_syslog_log_t>(
                record.has_ident() ? std::optional<std::string>(record.ident()) : std::nullopt,
                syslog_facility(record));
        default:
            return nullptr;
    }
}

std::shared_ptr<cf_log_t> cf_make_console_log()
{
    return std::make_shared<cf_console_log_t>();
}

cf_log_t::level_t cf_log_level_from_proto(ox::LogLevel level)
{
    if (level < ox::LOG_LEVEL_DEBUG || level > ox::LOG_LEVEL_ERROR)
        return cf_log_t::Error;
    return static_cast<cf_log_t::level_t>(level - ox::LOG_LEVEL_DEBUG);
}
