/*
 * Drives one user authentication attempt. authenticate sends SSH_MSG_USERAUTH_REQUEST with the
 * method's own fields and asks for a packet. on_packet handles SUCCESS, FAILURE and BANNER itself
 * and passes any other message to the method. Each end of the attempt takes the callback out
 * before calling it. A server answer hands the layer back through the callback. fail and on_error
 * defer deletion of the method and layer through the loop and report failure with no layer; only
 * fail disconnects first.
 */
#include "ssh/auth.h"

#include <utility>

#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/split.hpp>

#include "ssh/delete_later.h"
#include "ssh/exception.h"
#include "ssh/trace.h"
#include "ssh/wire_reader.h"

namespace ox::ssh::userauth::client {
namespace {

const char* const context = "ssh-userauth";
constexpr std::uint8_t msg_userauth_request = 50;
constexpr std::uint8_t msg_userauth_failure = 51;
constexpr std::uint8_t msg_userauth_success = 52;
constexpr std::uint8_t msg_userauth_banner = 53;

void expect_end(const boost::asio::const_buffer& rest)
{
    if (!is_empty(rest))
        throw invalid_message_format(context);
}

} // namespace

auth_t::~auth_t() = default;

void auth_t::authenticate(std::unique_ptr<transport::transport_layer_t> layer, std::unique_ptr<auth_method_t> method,
                          std::string user, std::string service, callback_t callback)
{
    callback_ = std::move(callback);
    // Any layer or method left from an earlier attempt goes through delete_later on the loop
    // rather than being destroyed on this call path.
    if (layer_)
        util::delete_later(loop_, layer_);
    layer_ = std::move(layer);
    // From here on, the new layer delivers on_packet and on_error to this object.
    layer_->set_delegate(this);
    if (method_)
        util::delete_later(loop_, method_);
    method_ = std::move(method);
    user_ = std::move(user);
    service_ = std::move(service);

    payload_t request;
    write_byte(request, msg_userauth_request);
    write_string(request, user_);
    write_string(request, service_);
    write_string(request, method_->name());
    // common is the size of the fields every method shares; the trace reports only what the method
    // added, e.g. "+40" for a 100-byte request with 60 common bytes.
    const std::size_t common = request.size();
    method_->append_request_fields(*this, request);
    trace(trace_auth, 2, "sending SSH_MSG_USERAUTH_REQUEST (user=", user_, ", service=", service_,
          ", method=", method_->name(), ", +", request.size() - common, " method-specific bytes)");
    layer_->send(to_string(request));
    // Replies are read only after the request is sent. Each handled message except SUCCESS and
    // FAILURE asks for the next packet again.
    layer_->request_packet();
}

void auth_t::on_packet(const unsigned char* data, std::size_t n)
{
    boost::asio::const_buffer payload(data, n);
    // peek_byte leaves the type byte in place, so each branch skips it before reading its own
    // fields.
    const std::uint8_t message = peek_byte(payload);
    switch (message) {
    case msg_userauth_success:
        skip(payload, 1);
        expect_end(payload);
        trace(trace_auth, 2, "received SSH_MSG_USERAUTH_SUCCESS");
        return answer(success, {});
    case msg_userauth_banner: {
        skip(payload, 1);
        const std::string banner = read_string(payload);
        // The second string, the language tag, is read only so that expect_end finds the message
        // fully consumed.
        read_string(payload);
        expect_end(payload);
        trace(trace_auth, 1, "banner message from the server: ", banner);
        return layer_->request_packet();
    }
    case msg_userauth_failure: return handle_failure(payload);
    default:
        trace(trace_auth, 2, "received message ", unsigned{message}, "; delivering to the auth method");
        // The method may end the attempt while handling the message, and answer moves layer_ out,
        // so layer_ is checked before another packet is requested.
        method_->handle_message(payload);
        if (layer_)
            layer_->request_packet();
    }
}

void auth_t::handle_failure(boost::asio::const_buffer payload)
{
    skip(payload, 1);
    const std::string list = read_string(payload);
    const bool partial = read_boolean(payload);
    expect_end(payload);
    std::set<std::string> methods;
    // An empty list leaves the set empty; splitting it would give one empty method name.
    if (!list.empty())
        boost::algorithm::split(methods, list, [](char c) { return c == ','; });
    // The joined list is built only when level 2 tracing is on.
    if (tracing(trace_auth, 2))
        trace(trace_auth, 2, "received SSH_MSG_USERAUTH_FAILURE (allowed_methods=", boost::algorithm::join(methods, ","),
              ", partial_success=", partial ? 1 : 0, ")");
    // A set partial flag reports partial_success, otherwise failure; either way the allowed
    // methods and the layer go back to the caller.
    answer(partial ? partial_success : failure, std::move(methods));
}

void auth_t::answer(auth_result_t result, std::set<std::string> methods)
{
    // The callback is taken out before it is called, so a callback that starts a new attempt
    // through authenticate can install its own callback_ while this one runs.
    callback_t callback = std::exchange(callback_, nullptr);
    callback(boost::system::error_code(), result, std::move(methods), std::move(layer_));
}

void auth_t::send_method_packet(std::string payload)
{
    // A method may still produce a packet after the server has answered.
    if (!layer_) {
        trace(trace_auth, 2, "dropping auth method packet (", payload.size(), " bytes): the attempt is over");
        return;
    }
    trace(trace_auth, 2, "sending auth method packet (", payload.size(), " bytes)");
    layer_->send(std::move(payload));
}

void auth_t::report_password_change()
{
    // The method is released before answering; the layer still goes back with the result.
    util::delete_later(loop_, method_);
    answer(password_change_required, {});
}

void auth_t::fail(const exception_t& error)
{
    if (layer_) {
        // The server is told the error's reason and description before the layer is dropped.
        layer_->disconnect(static_cast<std::uint32_t>(error.disconnect_reason()), error.description());
        util::delete_later(loop_, layer_);
    }
    util::delete_later(loop_, method_);
    // Only the first end of an attempt reaches the caller; a later fail or on_error finds
    // callback_ empty.
    if (callback_)
        std::exchange(callback_, nullptr)(error.code(), failure, {}, nullptr);
}

void auth_t::on_error(const boost::system::error_code& error)
{
    util::delete_later(loop_, method_);
    util::delete_later(loop_, layer_);
    if (callback_)
        std::exchange(callback_, nullptr)(error, failure, {}, nullptr);
}

} // namespace ox::ssh::userauth::client
