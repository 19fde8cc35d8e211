#include "vadodor/tasks/socket_waiters.h"

#include "common/error.h"

std::exception_ptr cf_service_ended(ox::ErrorCode exit_code)
{
    ox::ErrorCode code = exit_code == ox::EC_OK ? ox::EC_UNEXPECTED_ERROR : exit_code;
    return cf_make_exception_ptr(cf_make_error_code(code));
}

void cf_socket_waiters_t::answer(const std::string& path)
{
    // A callback may queue a new caller; it is served in the same pass.
    while (!queue_.empty()) {
        socket_callback_t callback = std::move(queue_.front());
        queue_.pop_front();
        callback(nullptr, path);
    }
}

void cf_socket_waiters_t::fail(ox::ErrorCode exit_code)
{
    std::exception_ptr failure = cf_service_ended(exit_code);
    while (!queue_.empty()) {
        socket_callback_t callback = std::move(queue_.front());
        queue_.pop_front();
        callback(failure, {});
    }
}
