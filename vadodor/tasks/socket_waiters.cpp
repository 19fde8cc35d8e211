/*
 * Turns a service's exit code into the error given to its waiting callers, and empties the waiter
 * queue.
 */
#include "vadodor/tasks/socket_waiters.h"

#include "common/error.h"

boost::system::error_code cf_service_end_error(ox::ErrorCode exit_code)
{
    return cf_make_error_code(exit_code == ox::EC_OK ? ox::EC_UNEXPECTED_ERROR : exit_code);
}

std::exception_ptr cf_service_ended(ox::ErrorCode exit_code)
{
    return cf_make_exception_ptr(cf_service_end_error(exit_code));
}

void cf_socket_waiters_t::answer(const std::exception_ptr& error, const std::string& value)
{
    // Each callback is moved out and popped before it runs, so a callback that pushes a new waiter
    // does not disturb this loop, and that waiter is served too.
    while (!queue_.empty()) {
        socket_callback_t callback = std::move(queue_.front());
        queue_.pop_front();
        callback(error, value);
    }
}
