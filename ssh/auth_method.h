#pragma once

#include <string>

#include <boost/asio/buffer.hpp>

#include "ssh/wire_writer.h"

namespace ox::ssh {
class exception_t;
}

namespace ox::ssh::userauth::client {

// One user authentication method: the fields it adds to the request and the
// messages of its own that follow (RFC 4252, RFC 4256).
class auth_method_t {
public:
    // What a method needs of the attempt that runs it.
    class delegate_t {
    public:
        virtual ~delegate_t() = default;
        virtual const std::string& session_id() const = 0;
        virtual const std::string& user_name() const = 0;
        virtual const std::string& service_name() const = 0;
        virtual void send_method_packet(std::string payload) = 0;
        // Ends the attempt: the server asks for a new password.
        virtual void report_password_change() = 0;
        // Ends the attempt with `error`, disconnecting.
        virtual void fail(const exception_t& error) = 0;
    };

    virtual ~auth_method_t() = default;
    virtual const std::string& name() const = 0;
    // Remembers `delegate` for the rest of the attempt and appends the
    // method's fields to the request.
    virtual void append_request_fields(delegate_t& delegate, payload_t& request) = 0;
    // A message other than SUCCESS, FAILURE and BANNER, message number first;
    // throws exception_t "Protocol error" for one it does not expect.
    virtual void handle_message(boost::asio::const_buffer message) = 0;
};

} // namespace ox::ssh::userauth::client
