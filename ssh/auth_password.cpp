/*
 * Sends the password in the userauth request. The only method-specific reply it accepts, a
 * password change request, ends the attempt. The delegate stored by append_request_fields is used
 * only to report that change.
 */
#include "ssh/auth_password.h"

#include <utility>

#include <openssl/crypto.h>

#include "ssh/exception.h"
#include "ssh/wire_reader.h"

namespace ox::ssh::userauth::client::auth_method {
namespace {

const char* const context = "password auth";
constexpr std::uint8_t msg_passwd_changereq = 60;

} // namespace

const std::string password_method_name = "password";

password_t::~password_t()
{
    // OPENSSL_cleanse overwrites the bytes in a way the compiler may not optimise away.
    OPENSSL_cleanse(password_.data(), password_.size());
}

void password_t::append_request_fields(delegate_t& delegate, payload_t& request)
{
    delegate_ = &delegate;
    // FALSE: a plain login, not a password change.
    write_boolean(request, false);
    write_string(request, password_);
}

void password_t::handle_message(boost::asio::const_buffer message)
{
    const std::uint8_t number = read_byte(message);
    if (number != msg_passwd_changereq)
        throw unexpected_message(number, context);
    // The prompt and the language tag, read only to check the message's layout.
    read_string(message);
    read_string(message);
    if (!is_empty(message))
        throw invalid_message_format(context);
    // The delegate is dropped because the attempt ends here.
    std::exchange(delegate_, nullptr)->report_password_change();
}

} // namespace ox::ssh::userauth::client::auth_method
