#pragma once
// Callers waiting in a service task for the service's socket, first in first
// out, and the failure that a process's end hands them.

#include <deque>
#include <exception>
#include <string>

#include <boost/system/error_code.hpp>

#include "error.pb.h"
#include "vadodor/socket_callback.h"

// The error of a caller whose service ended with `exit_code`: that code in the
// "ox.Error" category. An end with status 0 before the caller was served is no
// success: it fails with EC_UNEXPECTED_ERROR.
boost::system::error_code cf_service_end_error(ox::ErrorCode exit_code);
// The same error as a system error to hand the caller.
std::exception_ptr cf_service_ended(ox::ErrorCode exit_code);

class cf_socket_waiters_t {
public:
    bool empty() const { return queue_.empty(); }
    void push(const socket_callback_t& callback) { queue_.push_back(callback); }
    std::size_t size() const { return queue_.size(); }
    // Calls every queued callback, oldest first, with `error` and `value`; a
    // callback may queue a new caller, which is served in the same pass.
    void answer(const std::exception_ptr& error, const std::string& value);
    // Calls every queued callback, oldest first, with success and `path`.
    void answer(const std::string& path) { answer(nullptr, path); }
    // Calls every queued callback, oldest first, with cf_service_ended(exit_code).
    void fail(ox::ErrorCode exit_code) { answer(cf_service_ended(exit_code), {}); }

private:
    std::deque<socket_callback_t> queue_;
};
