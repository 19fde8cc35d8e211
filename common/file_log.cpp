/*
 * Formats each log line with a local timestamp and the sink's pid and writes it through
 * `cf_write_log_line` to one descriptor. The descriptor is closed on destruction only when owned.
 */
#include "common/file_log.h"

#include <cstdio>

#include "common/log_line.h"

cf_file_log_t::cf_file_log_t(int fd, bool owns_fd, pid_t pid, clock_t clock)
    : fd_(fd), owns_fd_(owns_fd), pid_(pid), clock_(clock)
{
}

cf_file_log_t::~cf_file_log_t()
{
    // A negative descriptor is never closed, even when owned.
    if (owns_fd_ && fd_ >= 0)
        ::close(fd_);
}

void cf_file_log_t::write(level_t level, const std::string& text)
{
    // `pid_` is fixed at construction, not read again for each line.
    cf_write_log_line(fd_, time_text() + " [" + std::to_string(pid_) + "] " + cf_log_level_name(level) + ": " +
                               text + "\n");
}

void cf_file_log_t::write_child(const std::string& name, pid_t pid, const std::string& text)
{
    cf_write_log_line(fd_, time_text() + " [" + cf_log_child_name(name, pid) + "] " + text + "\n");
}

void cf_file_log_t::out_of_memory() noexcept
{
    cf_write_out_of_memory_line(fd_);
}

std::time_t cf_file_log_t::now()
{
    return std::time(nullptr);
}

std::string cf_file_log_t::time_text() const
{
    // Spelled out rather than left to strftime, whose month names follow the
    // locale that a program may have set.
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::time_t seconds = clock_();
    std::tm parts{};
    // If local conversion fails, UTC parts are used instead.
    if (!::localtime_r(&seconds, &parts))
        ::gmtime_r(&seconds, &parts);
    char text[64];
    // `tm_year` counts from 1900 and `tm_mon` from 0, so 119 and 2 give "2019-Mar". The `% 12`
    // keeps the index inside `months`.
    std::snprintf(text, sizeof text, "%04d-%s-%02d %02d:%02d:%02d", parts.tm_year + 1900,
                  months[parts.tm_mon % 12], parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}
