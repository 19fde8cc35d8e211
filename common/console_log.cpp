/*
 * Console log sink: every line goes through cf_write_log_line to standard error, prefixed with the
 * level name or with the child's name and pid, and out of memory has its own line writer.
 */
#include "common/console_log.h"

#include <unistd.h>

#include "common/log_line.h"

void cf_console_log_t::write(level_t level, const std::string& text)
{
    cf_write_log_line(STDERR_FILENO, std::string(cf_log_level_name(level)) + ": " + text + "\n");
}

void cf_console_log_t::write_child(const std::string& name, pid_t pid, const std::string& text)
{
    cf_write_log_line(STDERR_FILENO, cf_log_child_name(name, pid) + ": " + text + "\n");
}

void cf_console_log_t::out_of_memory() noexcept
{
    cf_write_out_of_memory_line(STDERR_FILENO);
}
