#include "common/make_log.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>

#include <boost/filesystem/exception.hpp>

#include "common/console_log.h"
#include "common/file_log.h"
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

std::shared_ptr<cf_log_t> make_file_log(const std::string& path)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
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
