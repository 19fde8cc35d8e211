/*
 * Low-level line writers for the log sinks; write errors go into an ignored error code and are
 * dropped.
 */
#include "common/log_line.h"

#include <mutex>

#include "common/full_io.h"
#include "common/log.h"

void cf_write_log_line(int fd, const std::string& line) noexcept
{
    boost::system::error_code ignored;
    std::lock_guard<boost::mutex> lock(cf_log_t::mutex_);
    cf_write_all(fd, line.data(), line.size(), ignored);
}

void cf_write_out_of_memory_line(int fd) noexcept
{
    static const char line[] = "Error: Not enough memory\n";
    boost::system::error_code ignored;
    // sizeof counts the terminating null, hence minus one.
    cf_write_all(fd, line, sizeof line - 1, ignored);
}

std::string cf_log_child_name(const std::string& name, pid_t pid)
{
    return name + "-" + std::to_string(pid);
}
