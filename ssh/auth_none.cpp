/*
 * Adds no request fields, and treats any method-specific message as a protocol error.
 */
#include "ssh/auth_none.h"

#include "ssh/exception.h"

namespace ox::ssh::userauth::client::auth_method {

const std::string none_method_name = "none";

void none_t::handle_message(boost::asio::const_buffer)
{
    throw unexpected_message("none auth");
}

} // namespace ox::ssh::userauth::client::auth_method
