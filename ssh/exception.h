#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include <boost/system/error_code.hpp>

namespace ox::ssh {

// An SSH failure: what() is the code's message ("Protocol error"), the
// description says where and what exactly, and the disconnect reason is what
// SSH_MSG_DISCONNECT carries when this failure ends the connection.
// Asynchronous results pass a `const exception_t*`; null means success.
class exception_t : public std::runtime_error {
public:
    exception_t(boost::system::error_code code, std::int32_t disconnect_reason, std::string description);

    const boost::system::error_code& code() const noexcept { return code_; }
    std::int32_t disconnect_reason() const noexcept { return disconnect_reason_; }
    const std::string& description() const noexcept { return description_; }

private:
    boost::system::error_code code_;
    std::int32_t disconnect_reason_;
    std::string description_;
};

// The ready-made failures; each returns the exception for the caller to throw.
// `context` names the layer ("Transport layer", "Key exchange", "ssh-userauth",
// ...); the description is "<context>: <text>", or the text alone without one.
exception_t protocol_error(const std::string& text, const std::string& context);
exception_t unexpected_message(const std::string& context);
exception_t unexpected_message(unsigned message, const std::string& context);
exception_t invalid_message_format(const std::string& context);
exception_t channel_not_found(std::uint32_t channel);
// A failed negotiation: `code` with disconnect reason 3 and its message as the description.
exception_t key_exchange_error(const boost::system::error_code& code);

} // namespace ox::ssh
