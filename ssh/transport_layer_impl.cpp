/*
 * Routes every payload received on one SSH connection. The filter sees it first, then transport
 * messages are handled here, key-exchange numbers 20 to 49 go to the kex object and the rest go to
 * the service delegate. The kex and the service each ask for one packet at a time. A packet nobody
 * asked for waits in the single pending slot, and reading stops until it is taken. Service sends
 * are queued during a key exchange and go out under the new keys, after which a timer and a byte
 * limit schedule the next exchange.
 */
#include "ssh/transport_layer_impl.h"

#include <utility>

#include <boost/asio/post.hpp>

#include "ssh/algo_factory.h"
#include "ssh/delete_later.h"
#include "ssh/error.h"
#include "ssh/exception.h"
#include "ssh/trace.h"
#include "ssh/wire_reader.h"
#include "ssh/wire_writer.h"

namespace ox::ssh::transport {
namespace {

const char* const context = "Transport layer";
constexpr std::uint8_t msg_disconnect = 1;
constexpr std::uint8_t msg_ignore = 2;
constexpr std::uint8_t msg_debug = 4;

bool is_own_message(std::uint8_t message)
{
    // Numbers 3, 5 and 6 are not included, so they go to the service.
    return message == 1 || message == 2 || message == 4 || (message >= 7 && message <= 19);
}

bool is_kex_message(std::uint8_t message)
{
    return message >= 20 && message <= 49;
}

// The reason sent when the packet protocol reports `error`.
std::uint32_t disconnect_reason(const boost::system::error_code& error)
{
    // Protocol and MAC errors from the packet protocol keep their own reasons, and any system
    // error counts as a lost connection. Every other code is sent as by_application.
    if (error.category() == ssh_category()) {
        if (error == error_t::protocol_error)
            return static_cast<std::uint32_t>(disconnect_reason_t::protocol_error);
        if (error == error_t::mac_error)
            return static_cast<std::uint32_t>(disconnect_reason_t::mac_error);
    } else if (error.category() == boost::system::system_category()) {
        return static_cast<std::uint32_t>(disconnect_reason_t::connection_lost);
    }
    return static_cast<std::uint32_t>(disconnect_reason_t::by_application);
}

} // namespace

const transport_layer_t::message_filter_t transport_layer_t::no_filter = [](boost::asio::const_buffer) {
    return transport_layer_t::pass;
};

transport_layer_impl_t::transport_layer_impl_t(boost::asio::io_context& loop, transport_layer_t::delegate_t* delegate,
                                               std::unique_ptr<transport_t> transport, std::unique_ptr<kex_t> kex,
                                               std::unique_ptr<io::timer_t> timer, rekey_limits_t limits)
    : loop_(loop), delegate_(delegate), transport_(std::move(transport)), kex_(std::move(kex)),
      timer_(std::move(timer)), limits_(limits)
{
    // The delegate is set before the first receive so the first packet lands here. Starting the
    // active exchange marks it as in progress, so service sends queue until it ends.
    transport_->set_delegate(this);
    transport_->receive();
    start_active_kex();
}

transport_layer_impl_t::~transport_layer_impl_t()
{
    if (transport_)
        disconnect(static_cast<std::uint32_t>(disconnect_reason_t::by_application), "Disconnected by application");
}

void transport_layer_impl_t::on_packet(const unsigned char* payload, std::size_t n)
{
    route(boost::asio::const_buffer(payload, n));
}

void transport_layer_impl_t::route(boost::asio::const_buffer payload)
{
    try {
        // A dropped packet is not examined further. The next receive is requested at once because
        // nobody consumed this one.
        if (filter_(payload) == drop) {
            trace(trace_transport, 2, "packet filtered out");
            return receive_next();
        }
        const std::uint8_t message = peek_byte(payload);
        if (is_own_message(message))
            handle_own_message(payload);
        else if (is_kex_message(message))
            route_to_kex(payload);
        else
            route_to_service(payload);
    } catch (const exception_t& e) {
        // A malformed or refused message ends the connection. The DISCONNECT carries the
        // exception's reason, the kex is deleted later because it may be on the call stack, and
        // the delegate gets the code.
        disconnect(static_cast<std::uint32_t>(e.disconnect_reason()), e.description());
        util::delete_later(loop_, kex_);
        if (delegate_)
            delegate_->on_error(e.code());
    }
}

void transport_layer_impl_t::route_to_kex(boost::asio::const_buffer payload)
{
    if (!kex_in_progress_) {
        // The server's KEXINIT starts a new exchange.
        kex_in_progress_ = true;
        kex_->start_passive(*this, payload);
        return receive_next();
    }
    if (!kex_wants_packet_) {
        trace(trace_transport, 3, "saving the packet as pending");
        // Returning without receive_next stops reading, so at most one packet waits. The buffer
        // stays valid because the transport keeps a payload only until its next receive().
        pending_ = payload;
        return;
    }
    kex_wants_packet_ = false;
    trace(trace_transport, 3, "passing received packet to the KEX");
    kex_->handle_packet(payload);
    receive_next();
}

void transport_layer_impl_t::route_to_service(boost::asio::const_buffer payload)
{
    if (!service_wants_packet_) {
        trace(trace_transport, 3, "saving the packet as pending");
        pending_ = payload;
        return;
    }
    service_wants_packet_ = false;
    trace(trace_transport, 3, "passing received packet to the service");
    if (delegate_)
        delegate_->on_packet(static_cast<const unsigned char*>(payload.data()), payload.size());
    receive_next();
}

void transport_layer_impl_t::receive_next()
{
    if (transport_)
        transport_->receive();
}

void transport_layer_impl_t::handle_own_message(boost::asio::const_buffer payload)
{
    const std::uint8_t message = read_byte(payload);
    switch (message) {
    case msg_disconnect: return handle_disconnect(payload);
    case msg_ignore: {
        const boost::asio::const_buffer data = read_string_buffer(payload);
        if (!is_empty(payload))
            throw invalid_message_format(context);
        trace(trace_transport, 2, "SSH_MSG_IGNORE received (", data.size(), " bytes)");
        break;
    }
    case msg_debug: {
        const bool always_display = read_boolean(payload);
        const std::string text = read_string(payload);
        read_string(payload);
        if (!is_empty(payload))
            throw invalid_message_format(context);
        trace(trace_transport, always_display ? 1 : 0, "SSH_MSG_DEBUG received: ", text);
        break;
    }
    default: trace(trace_transport, 1, "Ignoring unexpected transport packet: ", unsigned{message});
    }
    receive_next();
}

void transport_layer_impl_t::handle_disconnect(boost::asio::const_buffer payload)
{
    const std::uint32_t reason = read_uint32(payload);
    const std::string description = read_string(payload);
    read_string(payload);
    if (!is_empty(payload))
        throw invalid_message_format(context);
    if (tracing(trace_transport, 1))
        trace(trace_transport, 1, "disconnect received: ", reason,
              description.empty() ? std::string() : " (" + description + ")");
    // This runs inside the transport's own callback, so the transport and the kex are stopped now
    // but deleted later. No receive follows, and the peer's reason code reaches the delegate in
    // disconnect_category.
    transport_->stop();
    util::delete_later(loop_, transport_);
    util::delete_later(loop_, kex_);
    if (delegate_)
        delegate_->on_error(boost::system::error_code(static_cast<int>(reason), disconnect_category()));
}

void transport_layer_impl_t::request_packet()
{
    service_wants_packet_ = true;
    trace(trace_transport, 3, "service requested a packet");
    // Delivery is posted rather than done inline, so on_packet never runs inside request_packet.
    deliver_pending_later();
}

void transport_layer_impl_t::request_kex_packet()
{
    kex_wants_packet_ = true;
    trace(trace_transport, 3, "KEX requested a packet");
    deliver_pending_later();
}

void transport_layer_impl_t::deliver_pending_later()
{
    if (!pending_)
        return;
    trace(trace_transport, 3, "have pending packet");
    boost::asio::post(loop_, safe_wrap(std::function<void()>([this] {
        // Both are checked again because the connection may have ended, or the packet been taken,
        // before the posted call runs. pending_ is cleared before route so route can store a new
        // packet.
        if (!transport_ || !pending_)
            return;
        const boost::asio::const_buffer payload = *pending_;
        pending_.reset();
        route(payload);
    })));
}

void transport_layer_impl_t::send(std::string payload)
{
    // Service payloads queue in order while an exchange runs. send_kex_packet bypasses this queue.
    if (kex_in_progress_) {
        trace(trace_transport, 3, "will send service packet (", payload.size(), " bytes) once key exchange finishes");
        queued_.push_back(std::move(payload));
        return;
    }
    trace(trace_transport, 3, "sending service packet (", payload.size(), " bytes)");
    if (transport_)
        transport_->send(payload);
}

void transport_layer_impl_t::send_kex_packet(std::string payload)
{
    trace(trace_transport, 3, "sending KEX packet (", payload.size(), " bytes)");
    if (transport_)
        transport_->send(payload);
}

void transport_layer_impl_t::start_active_kex()
{
    // When the timer and the byte limit both fire, only the first one starts an exchange.
    if (kex_in_progress_)
        return;
    kex_in_progress_ = true;
    kex_->start_active(*this);
}

void transport_layer_impl_t::kex_done(newkeys_t keys, std::string)
{
    // The new keys take effect before the queued packets go out, so the queue is sent under them.
    // The delegate may end the connection from on_kex_complete, so transport_ is checked before
    // the rekey set-up.
    kex_in_progress_ = false;
    transport_->set_new_keys(std::move(keys));
    while (!queued_.empty()) {
        trace(trace_transport, 3, "sending queued service packet (", queued_.front().size(), " bytes)");
        transport_->send(queued_.front());
        queued_.pop_front();
    }
    if (delegate_)
        delegate_->on_kex_complete();
    if (!transport_)
        return;
    // Example: an interval_ms of 3600000 is traced as 3600 seconds, because the division
    // truncates.
    trace(trace_transport, 3, "will rekey after ", limits_.interval_ms / 1000, " seconds or once ", limits_.bytes_sent,
          " bytes are sent");
    // Starting the timer again drops any earlier pending expiry.
    timer_->start(limits_.interval_ms, [this] {
        if (!transport_)
            return;
        trace(trace_transport, 1, "rekey timer expired");
        start_active_kex();
    });
    transport_->set_send_limit(limits_.bytes_sent);
}

void transport_layer_impl_t::on_send_limit_reached()
{
    trace(trace_transport, 1, "traffic counter hit the limit of ", limits_.bytes_sent, " bytes");
    start_active_kex();
}

void transport_layer_impl_t::kex_failed(const boost::system::error_code& error)
{
    disconnect(static_cast<std::uint32_t>(disconnect_reason_t::key_exchange_failed), error.message());
    util::delete_later(loop_, kex_);
    if (delegate_)
        delegate_->on_error(error);
}

void transport_layer_impl_t::on_error(const boost::system::error_code& error)
{
    // After an I/O error the transport has already dropped its I/O, so this DISCONNECT is not
    // sent. After a framing or MAC error the I/O is still there and the message goes out.
    disconnect(disconnect_reason(error), "");
    util::delete_later(loop_, kex_);
    if (delegate_)
        delegate_->on_error(error);
}

void transport_layer_impl_t::set_message_filter(message_filter_t filter)
{
    trace(trace_transport, 2, "setting a message filter");
    // The old filter may be the function that is running.
    util::delete_later(loop_, filter_);
    filter_ = std::move(filter);
}

void transport_layer_impl_t::set_algo_factory(std::unique_ptr<algo_factory_t> factory)
{
    if (kex_)
        kex_->set_algo_factory(std::move(factory));
}

void transport_layer_impl_t::disconnect(std::uint32_t reason, const std::string& description)
{
    if (!transport_)
        return;
    if (tracing(trace_transport, 1))
        trace(trace_transport, 1, "disconnecting: ", reason, description.empty() ? std::string() : " (" + description + ")");
    payload_t payload;
    // After message number 1 come the reason, the description and an empty language tag.
    write_byte(payload, msg_disconnect);
    write_uint32(payload, reason);
    write_string(payload, description);
    write_string(payload, "");
    transport_->send(to_string(payload));
    // stop flushes the DISCONNECT before closing, and the transport itself is deleted later.
    transport_->stop();
    util::delete_later(loop_, transport_);
}

} // namespace ox::ssh::transport
