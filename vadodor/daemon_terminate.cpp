/*
 * Terminate handler that switches to the fallback log, logs the active exception if there is one,
 * and ends the process with _exit, which skips static destructors and exit handlers.
 */
#include "vadodor/daemon_terminate.h"

#include <unistd.h>

#include <exception>
#include <new>

#include "common/error.h"
#include "common/log.h"
#include "error.pb.h"
#include "vadodor/fallback_log.h"

namespace {

void log_current_exception()
{
    std::exception_ptr current = std::current_exception();
    // std::terminate can run with no active exception, for example when it is called directly, so
    // a null pointer is logged as unexpected.
    if (!current) {
        cf_log(cf_log_t::Error, "Unexpected exception");
        return;
    }
    try {
        std::rethrow_exception(current);
    } catch (const std::exception& error) {
        cf_log(cf_log_t::Error, cf_what(error));
    } catch (...) {
        cf_log(cf_log_t::Error, "Unexpected exception");
    }
}

} // namespace

void cf_daemon_terminate_handler() noexcept
{
    try {
        cf_set_fallback_log();
        log_current_exception();
    } catch (const std::bad_alloc&) {
        cf_log_out_of_memory();
        ::_exit(ox::EC_NO_MEMORY);
    } catch (...) {
        // 21 says that memory ran out; any other failure to log is just lost.
    }
    ::_exit(ox::EC_UNEXPECTED_ERROR);
}
