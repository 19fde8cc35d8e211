#pragma once
// The suite's two exception types. A thrown bare `ox::ErrorCode` is the third
// kind of failure: it ends the program with that status.

#include <stdexcept>
#include <string>

#include <boost/system/error_code.hpp>

#include "error.pb.h"

// A failure that carries an error code of any category; what() is the text alone.
class cf_exception_t : public std::runtime_error {
public:
    cf_exception_t(boost::system::error_code code, const std::string& text)
        : std::runtime_error(text), code_(code) {}

    const boost::system::error_code& code() const noexcept { return code_; }

private:
    boost::system::error_code code_;
};

// A failure that carries an `ox::ErrorCode`, also rebuilt from a received record.
class cf_proto_exception_t : public std::runtime_error {
public:
    cf_proto_exception_t(ox::ErrorCode code, const std::string& text)
        : std::runtime_error(text), code_(code) {}
    explicit cf_proto_exception_t(const ox::Error& error);

    ox::ErrorCode code() const noexcept { return code_; }

private:
    ox::ErrorCode code_;
};
