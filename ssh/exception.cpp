/*
 * Builds the library's SSH exceptions: a constructor that keeps a code, a disconnect reason and a
 * description, and factory functions that fill these in for protocol and key-exchange failures,
 * leaving the caller only to throw the result.
 */
#include "ssh/exception.h"

#include <utility>

#include "ssh/error.h"

namespace ox::ssh {

// what() comes from the code's message, so failures with the same code share it and differ only in
// their description.
exception_t::exception_t(boost::system::error_code code, std::int32_t disconnect_reason, std::string description)
    : std::runtime_error(code.message()), code_(code), disconnect_reason_(disconnect_reason),
      description_(std::move(description))
{
}

exception_t protocol_error(const std::string& text, const std::string& context)
{
    // An empty context leaves the text alone: text "Bad" gives "Bad", and with context "Transport
    // layer" it gives "Transport layer: Bad".
    return exception_t(error_t::protocol_error, static_cast<std::int32_t>(disconnect_reason_t::protocol_error),
                       context.empty() ? text : context + ": " + text);
}

exception_t unexpected_message(const std::string& context)
{
    return protocol_error("Unexpected message", context);
}

exception_t unexpected_message(unsigned message, const std::string& context)
{
    return protocol_error("Unexpected message: " + std::to_string(message), context);
}

exception_t invalid_message_format(const std::string& context)
{
    return protocol_error("Invalid message format", context);
}

exception_t channel_not_found(std::uint32_t channel)
{
    return protocol_error("Channel not found: " + std::to_string(channel), "ssh-connection");
}

exception_t key_exchange_error(const boost::system::error_code& code)
{
    return exception_t(code, static_cast<std::int32_t>(disconnect_reason_t::key_exchange_failed), code.message());
}

} // namespace ox::ssh
