#include "common/terminate.h"

#include <unistd.h>

#include <cstdlib>
#include <new>
#include <string>

#include "common/error.h"
#include "common/log.h"
#include "common/make_log.h"

namespace {

// A process that ends before it made a sink still shows its kept lines.
void ensure_console_log()
{
    if (!cf_has_log()) {
        cf_log_t::level_ = cf_log_t::Notice;
        cf_set_log(cf_make_console_log());
    }
}

[[noreturn]] void exit_unexpected()
{
    cf_log(cf_log_t::Error, "Unexpected exception");
    ::_exit(ox::EC_UNEXPECTED_ERROR);
}

// Called without a current exception (std::terminate called directly), the
// handler has nothing better to say than about a non-standard exception.
[[noreturn]] void log_and_exit(const std::exception_ptr& current)
{
    if (!current)
        exit_unexpected();
    try {
        std::rethrow_exception(current);
    } catch (const std::exception& error) {
        cf_log(cf_log_t::Error, cf_what(error));
        ::_exit(cf_proto_code_of(&error));
    } catch (...) {
        exit_unexpected();
    }
}

} // namespace

std::terminate_handler cf_set_terminate()
{
    return std::set_terminate(&cf_terminate_handler);
}

void cf_terminate_handler()
{
    try {
        ensure_console_log();
        log_and_exit(std::current_exception());
    } catch (const std::bad_alloc&) {
        cf_log_out_of_memory();
        ::_exit(ox::EC_NO_MEMORY);
    } catch (...) {
        ::_exit(ox::EC_UNEXPECTED_ERROR);
    }
}

void cf_exit(int status)
{
    ensure_console_log();
    if (cf_log_t::level_ <= cf_log_t::Notice) {
        cf_log(cf_log_t::Notice, "Exit with status " + std::to_string(status) + " (" +
                                     cf_error_text(static_cast<ox::ErrorCode>(status)) + ")");
    }
    std::exit(status);
}
