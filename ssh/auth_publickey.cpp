/*
 * Runs publickey authentication in two rounds. The first request asks only whether the server
 * accepts the key. An SSH_MSG_USERAUTH_PK_OK for that same key makes handle_message sign the
 * session id followed by the full request fields. handle_sign then sends those fields again with
 * the signature, or ends the attempt if signing failed. append_signed_fields builds both the
 * signed data and the sent request, so the two cannot differ.
 */
#include "ssh/auth_publickey.h"

#include <utility>

#include "ssh/exception.h"
#include "ssh/wire_reader.h"

namespace ox::ssh::userauth::client::auth_method {
namespace {

const char* const context = "publickey auth";
constexpr std::uint8_t msg_userauth_request = 50;
constexpr std::uint8_t msg_pk_ok = 60;

} // namespace

const std::string publickey_method_name = "publickey";

void publickey_t::append_request_fields(delegate_t& delegate, payload_t& request)
{
    delegate_ = &delegate;
    // FALSE marks a query that carries no signature.
    write_boolean(request, false);
    write_string(request, key_->name());
    write_string(request, key_->public_key_blob());
}

void publickey_t::append_signed_fields(payload_t& out) const
{
    write_byte(out, msg_userauth_request);
    write_string(out, delegate_->user_name());
    write_string(out, delegate_->service_name());
    write_string(out, publickey_method_name);
    write_boolean(out, true);
    write_string(out, key_->name());
    write_string(out, key_->public_key_blob());
}

void publickey_t::handle_message(boost::asio::const_buffer message)
{
    const std::uint8_t number = read_byte(message);
    if (number != msg_pk_ok)
        throw unexpected_message(number, context);
    const std::string algorithm = read_string(message);
    const std::string blob = read_string(message);
    // The server must echo the same algorithm and key blob, with nothing after them.
    if (algorithm != key_->name() || blob != key_->public_key_blob() || !is_empty(message))
        throw invalid_message_format(context);
    payload_t data;
    // The signed data begins with the session id as a string, ahead of the request fields.
    write_string(data, delegate_->session_id());
    append_signed_fields(data);
    // The key, and with it this callback, goes with this method.
    key_->sign(to_string(data), [this](const exception_t* error, std::string signature) {
        handle_sign(error, std::move(signature));
    });
}

void publickey_t::handle_sign(const exception_t* error, std::string signature)
{
    if (error != nullptr)
        return std::exchange(delegate_, nullptr)->fail(*error);
    payload_t request;
    append_signed_fields(request);
    write_string(request, signature);
    delegate_->send_method_packet(to_string(request));
}

} // namespace ox::ssh::userauth::client::auth_method
