/*
 * Client of the VPN service over a local socket. Each request method stores its callback in the
 * slot for its reply kind and then sends a ClientMessage. The link base reads replies and hands
 * each one to message_received, which parses it and dispatches it through handle_reply. A callback
 * is taken out of its slot before it is called, so it may issue the next request of the same kind.
 */
#include "ctl/vpnd_connector.h"

#include <boost/system/system_error.hpp>

#include "common/enum_lex.h"
#include "common/error.h"
#include "common/log.h"
#include "common/name_escape.h"
#include "ctl/peer_link.h"

namespace {

const std::string peer = "VPND";

boost::system::error_code outcome_of(const vn::ServerMessage& message)
{
    // A reply without an error field yields an empty error_code, which callbacks read as success.
    return message.has_error() ? cf_make_error_code(message.error().code()) : boost::system::error_code();
}

// Takes the callback waiting in `waiting` out, leaving the slot empty.
template <typename Callback> Callback take(Callback& waiting, const vn::ServerMessage& message)
{
    if (!waiting)
        throw boost::system::system_error(cf_make_error_code(ox::EC_UNEXPECTED_MESSAGE), cf_enum_lex(message.tag()));
    // The slot is emptied before the callback runs, so the callback can refill it, and a repeated
    // reply of the same kind finds no callback waiting.
    return std::exchange(waiting, nullptr);
}

void require(bool holds, const vn::ServerMessage& message, const std::string& condition)
{
    if (!holds)
        throw boost::system::system_error(cf_make_error_code(ox::EC_PROTOCOL_VIOLATION),
                                          cf_enum_lex(message.tag()) + ": " + condition);
}

} // namespace

oc_vpnd_connector_t::oc_vpnd_connector_t() : cf_ipc_link_t(0x4000000) {}

oc_vpnd_connector_t::~oc_vpnd_connector_t() = default;

// The constructor is private, so every instance is owned by a shared_ptr; self_ptr relies on this
// through shared_from_this.
std::shared_ptr<oc_vpnd_connector_t> oc_vpnd_connector_t::create()
{
    return std::shared_ptr<oc_vpnd_connector_t>(new oc_vpnd_connector_t);
}

void oc_vpnd_connector_t::attach(std::shared_ptr<boost::asio::local::stream_protocol::socket> socket)
{
    cf_ipc_link_t::attach(std::move(socket));
    // Reading starts only once a socket is attached. A reply that arrives with no request waiting
    // throws EC_UNEXPECTED_MESSAGE.
    async_read_len();
}

void oc_vpnd_connector_t::send(vn::ClientMessage& message, int timeout_ms)
{
    // Any value other than default_timeout is sent as uint32 milliseconds.
    if (timeout_ms != default_timeout)
        message.set_timeout_ms(static_cast<std::uint32_t>(timeout_ms));
    async_send_message(message);
}

void oc_vpnd_connector_t::create_net(const std::string& net_name, int timeout_ms, create_net_callback_t callback)
{
    // The callback is stored before the request is sent, so a reply can never arrive ahead of it.
    create_net_ = std::move(callback);
    vn::ClientMessage message;
    message.set_tag(vn::ClientMessage::CREATE_NET_REQUEST);
    message.set_net_name(net_name);
    send(message, timeout_ms);
}

void oc_vpnd_connector_t::connect_to_net(const std::string& net_name, std::uint32_t pin, int timeout_ms,
                                         done_callback_t callback)
{
    connect_ = std::move(callback);
    vn::ClientMessage message;
    message.set_tag(vn::ClientMessage::CONNECT_REQUEST);
    message.set_net_name(net_name);
    message.set_pin(pin);
    send(message, timeout_ms);
}

void oc_vpnd_connector_t::disconnect(int timeout_ms, done_callback_t callback)
{
    disconnect_ = std::move(callback);
    vn::ClientMessage message;
    message.set_tag(vn::ClientMessage::DISCONNECT_REQUEST);
    send(message, timeout_ms);
}

void oc_vpnd_connector_t::subscribe_to_pins(pins_callback_t callback)
{
    pins_ = std::move(callback);
    vn::ClientMessage message;
    message.set_tag(vn::ClientMessage::SUBSCRIBE_TO_PINS);
    send(message, default_timeout);
}

void oc_vpnd_connector_t::generate_pins(std::uint32_t amount, pins_callback_t callback)
{
    generate_pins_ = std::move(callback);
    // Kept so that handle_reply can check the number of pins in the reply.
    requested_pins_amount_ = amount;
    vn::ClientMessage message;
    message.set_tag(vn::ClientMessage::GENERATE_PINS_REQUEST);
    message.set_pins_amount(amount);
    send(message, default_timeout);
}

void oc_vpnd_connector_t::message_received(google::protobuf::io::ZeroCopyInputStream* stream)
{
    try {
        vn::ServerMessage message;
        // A parse failure becomes EC_BAD_MESSAGE_FORMAT and goes through the same log-and-rethrow
        // path as failures in handling.
        if (!message.ParseFromZeroCopyStream(stream))
            throw boost::system::system_error(cf_make_error_code(ox::EC_BAD_MESSAGE_FORMAT));
        handle_reply(message);
    } catch (const std::exception& failure) {
        if (cf_log_t::level_ <= cf_log_t::Error)
            cf_log(cf_log_t::Error, peer + ": " + cf_escape_controls(cf_what(failure)));
        // The text is logged here; only the code derived by cf_proto_code_of is thrown onward.
        throw cf_proto_code_of(&failure);
    }
}

void oc_vpnd_connector_t::handle_reply(const vn::ServerMessage& message)
{
    const boost::system::error_code outcome = outcome_of(message);
    // A tag other than these five matches no case and is ignored.
    switch (message.tag()) {
        case vn::ServerMessage::CREATE_NET_RESPONSE: {
            create_net_callback_t callback = take(create_net_, message);
            // Only EC_NAME_ALREADY_IN_USE carries a suggested name, and it must then be present;
            // every other outcome passes an empty name.
            bool in_use = message.has_error() && message.error().code() == ox::EC_NAME_ALREADY_IN_USE;
            if (in_use)
                require(message.has_suggested_net_name(), message, "msg.has_suggested_net_name()");
            return callback(outcome, in_use ? message.suggested_net_name() : "");
        }
        case vn::ServerMessage::CONNECT_RESPONSE: return take(connect_, message)(outcome);
        case vn::ServerMessage::GENERATE_PINS_RESPONSE: {
            pins_callback_t callback = take(generate_pins_, message);
            // A successful reply must hold exactly the requested count. For example,
            // generate_pins(5) answered with 4 pins throws EC_PROTOCOL_VIOLATION, and the
            // callback, already taken out, is never called.
            if (!message.has_error())
                require(static_cast<unsigned int>(message.pins_size()) == requested_pins_amount_, message,
                        "static_cast<unsigned int>(msg.pins_size()) == requested_pins_amount_");
            return callback(message.pins(), outcome);
        }
        // take empties the slot, so a second PINS_NOTIFICATION without a new subscribe_to_pins
        // throws EC_UNEXPECTED_MESSAGE.
        case vn::ServerMessage::PINS_NOTIFICATION: return take(pins_, message)(message.pins(), outcome);
        case vn::ServerMessage::DISCONNECT_RESPONSE: return take(disconnect_, message)(outcome);
    }
}

void oc_vpnd_connector_t::on_error(const boost::system::error_code& error)
{
    // Link errors are rethrown by oc_throw_link_error, tagged with the "VPND" peer name.
    oc_throw_link_error(error, peer);
}
