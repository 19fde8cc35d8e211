#pragma once
// The bridge between `ox::ErrorCode`, Boost error codes, exceptions and `ox::Error`
// records: how every part of both programs reports and relays a failure.

#include <exception>
#include <string>

#include <boost/system/error_code.hpp>
#include <boost/system/system_error.hpp>

#include "common/exception.h"
#include "error.pb.h"

namespace ox {

// The "ox.Error" category: the message of a value is its text, "ox.Error <n>"
// for a number that is not a value.
class cf_proto_error_impl_t : public boost::system::error_category {
public:
    const char* name() const noexcept override;
    std::string message(int value) const override;
};

} // namespace ox

// The process-wide "ox.Error" category.
const boost::system::error_category& cf_proto_error_category();

boost::system::error_code cf_make_error_code(ox::ErrorCode code);
boost::system::error_condition cf_make_error_condition(ox::ErrorCode code);

// Maps any error code onto the enumeration; an unknown failure is EC_UNEXPECTED_ERROR.
ox::ErrorCode cf_proto_code(const boost::system::error_code& code);

// The code an exception carries; a null exception is EC_UNEXPECTED_ERROR.
boost::system::error_code cf_error_code_of(const std::exception* error);
// The code an exception carries; an empty pointer is success.
boost::system::error_code cf_error_code_of(const std::exception_ptr& error);
ox::ErrorCode cf_proto_code_of(const std::exception* error);
ox::ErrorCode cf_proto_code_of(const std::exception_ptr& error);

// Empty for success; else a `system_error` whose what() is the code's message.
std::exception_ptr cf_make_exception_ptr(const boost::system::error_code& code);
// Empty when the record's code is unset or EC_OK; else a `cf_proto_exception_t`.
std::exception_ptr cf_make_exception_ptr(const ox::Error& error);

// The value's text; a number that is not a value gives its bare digits.
std::string cf_error_text(ox::ErrorCode code);
// The record's `what` when set (even empty), else the text of its code.
std::string cf_error_text(const ox::Error& error);

// The exception's text without a leading Boost function name ("opendir:" for a
// failed directory iteration); "Not enough memory" for a plain std::bad_alloc.
// A rewritten text stays valid until the calling thread's next rewrite.
const char* cf_what(const std::exception& error);
// The text of any thrown object ("ErrorCode: <text>" for a bare code, "Success"
// for an empty pointer).
std::string cf_exception_text(const std::exception_ptr& error);

// Fill both fields of `record` from a failure.
void cf_set_error(ox::Error& record, const boost::system::error_code& code);
void cf_set_error(ox::Error& record, const std::exception& error);
void cf_set_error(ox::Error& record, const std::exception_ptr& error);
