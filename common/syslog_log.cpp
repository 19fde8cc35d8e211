#include "common/syslog_log.h"

#include <syslog.h>

#include <atomic>

#include "common/log_line.h"

namespace {

// The sink whose openlog is in force. A replaced sink that a writing thread
// still holds must not close the log that its successor has opened.
std::atomic<const cf_syslog_log_t*> opened_sink{nullptr};

int priority_of(cf_log_t::level_t level)
{
    switch (level) {
        case cf_log_t::Debug: return LOG_DEBUG;
        case cf_log_t::Info: return LOG_INFO;
        case cf_log_t::Notice: return LOG_NOTICE;
        case cf_log_t::Warning: return LOG_WARNING;
        default: return LOG_ERR;
    }
}

} // namespace

cf_syslog_log_t::cf_syslog_log_t(std::optional<std::string> ident, int facility)
    : ident_(std::move(ident)), facility_(facility)
{
}

cf_syslog_log_t::~cf_syslog_log_t()
{
    const cf_syslog_log_t* self = this;
    if (opened_sink.compare_exchange_strong(self, nullptr))
        ::closelog();
}

void cf_syslog_log_t::open()
{
    ::openlog(ident_ ? ident_->c_str() : nullptr, LOG_PID, facility_);
    opened_sink = this;
}

void cf_syslog_log_t::write(level_t level, const std::string& text)
{
    ::syslog(priority_of(level), "%s", text.c_str());
}

void cf_syslog_log_t::write_child(const std::string& name, pid_t pid, const std::string& text)
{
    ::syslog(LOG_ERR, "%s", (cf_log_child_name(name, pid) + ": " + text).c_str());
}

void cf_syslog_log_t::out_of_memory() noexcept
{
    ::syslog(LOG_ERR, "%s", "Error: Not enough memory");
}
