#pragma once
// Building log sinks from the configured log record.

#include <memory>

#include "common/log.h"

namespace ox {
class Log;
enum LogLevel : int;
} // namespace ox

// A new sink for the record: a file sink, a console sink, a file sink on
// standard error (with `show_timestamp`) or a system log sink; empty for AUTO.
// Throws boost::filesystem::filesystem_error "Cannot create log" when the file
// cannot be opened.
std::shared_ptr<cf_log_t> cf_make_log(const ox::Log& record);

// A new sink of standard error without time.
std::shared_ptr<cf_log_t> cf_make_console_log();

// The threshold of a configured verbosity; a number that is no value gives Error.
cf_log_t::level_t cf_log_level_from_proto(ox::LogLevel level);
