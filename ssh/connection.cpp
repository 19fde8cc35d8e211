/*
 * Runs the SSH connection service over a transport layer. It asks the transport for one packet at
 * a time and dispatches each by message number. It handles global requests and channel opening
 * itself, and hands channel messages 93 to 100 to channels_map_t, which sends back through
 * send_packet. Replies to our global requests are matched first-in first-out against
 * reply_handlers_, and the server's global requests are answered in arrival order through
 * received_requests_. An optional keepalive timer ends the connection after too many silent
 * intervals. end() is the one teardown path; it lets go of the transport, and the sending methods
 * check transport_ before they write.
 */
#include "ssh/connection.h"

#include <utility>

#include <boost/asio/error.hpp>

#include "ssh/delete_later.h"
#include "ssh/error.h"
#include "ssh/exception.h"
#include "ssh/timer_impl.h"
#include "ssh/trace.h"
#include "ssh/wire_reader.h"
#include "ssh/wire_writer.h"

namespace ox::ssh::connection {
namespace {

const char* const context = "ssh-connection";

// Global request and channel open message numbers handled here; 93 to 100 go to the channel map.
constexpr std::uint8_t msg_global_request = 80;
constexpr std::uint8_t msg_request_success = 81;
constexpr std::uint8_t msg_request_failure = 82;
constexpr std::uint8_t msg_channel_open = 90;
constexpr std::uint8_t msg_channel_open_confirmation = 91;
constexpr std::uint8_t msg_channel_open_failure = 92;

// Only zero is refused; any other size is taken as the server gives it.
void check_max_packet_size(std::uint32_t size)
{
    if (size == 0)
        throw protocol_error("Invalid channel maximum packet size", context);
}

} // namespace

const char* const connection_t::service_name = "ssh-connection";

// channels_ is given this object as its delegate, so channel messages leave through send_packet.
connection_t::connection_t(boost::asio::io_context& loop, delegate_t* delegate,
                           std::unique_ptr<transport::transport_layer_t> transport)
    : loop_(loop), delegate_(delegate), transport_(std::move(transport)), channels_(loop, this)
{
    transport_->set_delegate(this);
    // Packets come one at a time: the next is asked for only after the previous one was handled.
    transport_->request_packet();
}

connection_t::~connection_t()
{
    // The transport must not call back into a destroyed connection.
    if (transport_)
        transport_->set_delegate(nullptr);
}

void connection_t::on_packet(const unsigned char* payload, std::size_t n)
{
    // Any packet counts as a sign of life and answers every outstanding keepalive.
    last_received_ = std::chrono::steady_clock::now();
    unanswered_ = 0;
    boost::asio::const_buffer in(payload, n);
    const std::uint8_t message = read_byte(in);
    dispatch(message, in);
    // An exception from dispatch skips this request; the guard also skips it when handling the
    // packet left transport_ null.
    if (transport_)
        transport_->request_packet();
}

void connection_t::dispatch(std::uint8_t message, boost::asio::const_buffer in)
{
    switch (message) {
    case msg_global_request: return handle_global_request(in);
    case msg_request_success: return handle_request_success(in);
    case msg_request_failure: return handle_request_failure(in);
    case msg_channel_open: return handle_channel_open(in);
    case msg_channel_open_confirmation: return handle_channel_open_confirmation(in);
    case msg_channel_open_failure: return handle_channel_open_failure(in);
    case 93: return channels_.handle_window_adjust(in);
    case 94: return channels_.handle_data(in);
    case 95: return channels_.handle_extended_data(in);
    case 96: return channels_.handle_eof(in);
    case 97: return channels_.handle_close(in);
    case 98: return channels_.handle_request(in);
    case 99: return channels_.handle_success(in);
    case 100: return channels_.handle_failure(in);
    // Any other number throws, ending the handling of this packet.
    default: throw unexpected_message(message, context);
    }
}

void connection_t::global_request(const std::string& name, const std::string& data, reply_handler_t handler)
{
    if (!transport_)
        return;
    // An empty handler means no reply is wanted, and nothing is queued for it.
    const bool want_reply = static_cast<bool>(handler);
    payload_t out;
    write_byte(out, msg_global_request);
    write_string(out, name);
    write_boolean(out, want_reply);
    write_bytes(out, data);
    trace(trace_connection, 2, "sending SSH_MSG_GLOBAL_REQUEST (type=", name, ", want_reply=", want_reply ? 1 : 0,
          ", +", data.size(), " request-specific bytes)");
    transport_->send(to_string(out));
    // Server replies come back in request order, so the handlers form a first-in first-out queue.
    if (want_reply)
        reply_handlers_.push_back(std::move(handler));
}

void connection_t::handle_request_success(boost::asio::const_buffer in)
{
    trace(trace_connection, 2, "received SSH_MSG_REQUEST_SUCCESS (+", in.size(), " request-specific bytes)");
    // A reply with no request waiting for it is a protocol error.
    if (reply_handlers_.empty()) {
        trace(trace_connection, 1, "error: unexpected SSH_MSG_REQUEST_SUCCESS");
        throw unexpected_message(msg_request_success, context);
    }
    reply_handler_t handler = std::move(reply_handlers_.front());
    reply_handlers_.pop_front();
    // Whatever follows the message number is passed to the handler as reply data.
    handler(true, in);
}

void connection_t::handle_request_failure(boost::asio::const_buffer in)
{
    trace(trace_connection, 2, "received SSH_MSG_REQUEST_FAILURE (+", in.size(), " request-specific bytes)");
    if (reply_handlers_.empty()) {
        trace(trace_connection, 1, "error: unexpected SSH_MSG_REQUEST_FAILURE");
        throw unexpected_message(msg_request_failure, context);
    }
    // Unlike SUCCESS, FAILURE carries no data; any trailing byte makes it malformed.
    if (!is_empty(in))
        throw invalid_message_format(context);
    reply_handler_t handler = std::move(reply_handlers_.front());
    reply_handlers_.pop_front();
    handler(false, boost::asio::const_buffer());
}

void connection_t::handle_global_request(boost::asio::const_buffer in)
{
    const std::string name = read_string(in);
    const bool want_reply = read_boolean(in);
    trace(trace_connection, 2, "received SSH_MSG_GLOBAL_REQUEST (type=", name, ", want_reply=", want_reply ? 1 : 0,
          ", +", in.size(), " request-specific bytes)");
    // The entry is queued before the delegate sees the request, so its place in the reply order is
    // fixed by arrival even if the answer comes later.
    auto entry = std::make_shared<received_request_t>();
    entry->want_reply = want_reply;
    received_requests_.push_back(entry);
    // The answer holds a shared pointer to the entry, so the entry stays valid after end() clears
    // the queue; global_request_handled then returns at the transport_ check.
    request_answer_t answer = safe_wrap(std::function<void(bool, std::string)>(
        [this, entry](bool success, std::string data) { global_request_handled(entry, success, std::move(data)); }));
    if (delegate_)
        delegate_->handle_global_request(name, in, std::move(answer));
}

void connection_t::global_request_handled(const std::shared_ptr<received_request_t>& entry, bool success,
                                          std::string data)
{
    if (!transport_)
        return;
    trace(trace_connection, 3, "global request handled");
    entry->answered = true;
    entry->success = success;
    entry->data = std::move(data);
    // Replies leave in the order in which the requests arrived.
    while (!received_requests_.empty() && received_requests_.front()->answered) {
        const std::shared_ptr<received_request_t> first = received_requests_.front();
        received_requests_.pop_front();
        // Requests without want_reply are dropped silently. Example: requests A and B arrive and B
        // is answered first, so it waits; when A is answered, A's reply and then B's leave in the
        // same loop.
        if (!first->want_reply)
            continue;
        payload_t out;
        if (first->success) {
            trace(trace_connection, 2, "sending SSH_MSG_REQUEST_SUCCESS (+", first->data.size(),
                  " request-specific bytes)");
            write_byte(out, msg_request_success);
            // Reply data is appended raw after the message number.
            write_bytes(out, first->data);
        } else {
            trace(trace_connection, 2, "sending SSH_MSG_REQUEST_FAILURE");
            write_byte(out, msg_request_failure);
        }
        transport_->send(to_string(out));
    }
}

void connection_t::open_channel(channel_open_request_t request, open_handler_t handler)
{
    if (!transport_)
        return;
    // The local number is taken now and kept in pending_opens_ until the server confirms or
    // refuses.
    local_channel_id_t id = ids_.allocate();
    const std::uint32_t local_id = id.id();
    // The request's params become the channel's local limits once the open is confirmed.
    pending_opens_[local_id] = pending_open_t{std::move(handler), std::move(id), request.params};
    payload_t out;
    write_byte(out, msg_channel_open);
    write_string(out, request.type);
    write_uint32(out, local_id);
    write_uint32(out, request.params.initial_window_size);
    write_uint32(out, request.params.maximum_packet_size);
    write_bytes(out, request.data);
    trace(trace_connection, 2, "sending SSH_MSG_CHANNEL_OPEN (type=", request.type, ", sender_channel=", local_id,
          ", local_window=", request.params.initial_window_size,
          ", local_max_packet_size=", request.params.maximum_packet_size, ", +", request.data.size(),
          " channel-specific bytes)");
    transport_->send(to_string(out));
}

connection_t::pending_open_t connection_t::take_pending_open(std::uint32_t local_id)
{
    const auto found = pending_opens_.find(local_id);
    if (found == pending_opens_.end()) {
        trace(trace_connection, 1, "error: channel ", local_id, " not found");
        throw channel_not_found(local_id);
    }
    // The entry is removed whether the open succeeded or not, so a second answer for the same
    // number throws.
    pending_open_t pending = std::move(found->second);
    pending_opens_.erase(found);
    return pending;
}

void connection_t::handle_channel_open_confirmation(boost::asio::const_buffer in)
{
    const std::uint32_t local_id = read_uint32(in);
    const std::uint32_t remote_id = read_uint32(in);
    channel_params_t remote;
    remote.initial_window_size = read_uint32(in);
    remote.maximum_packet_size = read_uint32(in);
    // A zero maximum packet size throws before the pending entry is taken, leaving that entry in
    // place.
    check_max_packet_size(remote.maximum_packet_size);
    trace(trace_connection, 2, "received SSH_MSG_CHANNEL_OPEN_CONFIRMATION (recepient_channel=", local_id,
          ", sender_channel=", remote_id, ", remote_window_size=", remote.initial_window_size,
          ", remote_max_packet_size=", remote.maximum_packet_size, ", +", in.size(), " channel-specific bytes)");
    pending_open_t pending = take_pending_open(local_id);
    // The number moves from the pending entry into the new open channel.
    std::unique_ptr<channel_descriptor_t> descriptor =
        channels_.open_channel(std::move(pending.id), remote_id, pending.local, remote);
    // Reason 0 and an empty description mean success; the remaining bytes are the channel-specific
    // data.
    pending.handler(0, std::string(), in, std::move(descriptor));
}

void connection_t::handle_channel_open_failure(boost::asio::const_buffer in)
{
    const std::uint32_t local_id = read_uint32(in);
    const std::uint32_t reason = read_uint32(in);
    std::string description = read_string(in);
    // The language tag is read and discarded.
    read_string(in);
    if (!is_empty(in))
        throw invalid_message_format(context);
    trace(trace_connection, 2, "received SSH_MSG_CHANNEL_OPEN_FAILURE (recepient_channel=", local_id,
          ", reason=", reason, ", description='", description, "', +language_tag)");
    pending_open_t pending = take_pending_open(local_id);
    // The number goes back before the handler may open the next channel.
    pending.id = local_channel_id_t();
    pending.handler(reason, std::move(description), boost::asio::const_buffer(), nullptr);
}

void connection_t::handle_channel_open(boost::asio::const_buffer in)
{
    const std::string type = read_string(in);
    const std::uint32_t remote_id = read_uint32(in);
    channel_params_t remote;
    remote.initial_window_size = read_uint32(in);
    remote.maximum_packet_size = read_uint32(in);
    check_max_packet_size(remote.maximum_packet_size);
    trace(trace_connection, 2, "received SSH_MSG_CHANNEL_OPEN (sender_channel=", remote_id,
          ", remote_window_size=", remote.initial_window_size, ", remote_max_packet_size=", remote.maximum_packet_size,
          ", +", in.size(), " channel-specific bytes)");
    // The answer carries the server's number and limits, so the delegate only chooses the reason,
    // description, data and local limits.
    open_answer_t answer = safe_wrap(std::function<std::unique_ptr<channel_descriptor_t>(
                                         std::uint32_t, std::string, std::string, channel_params_t)>(
        [this, remote_id, remote](std::uint32_t reason, std::string description, std::string data,
                                  channel_params_t local) {
            return answer_channel_open(remote_id, remote, reason, description, data, local);
        }));
    if (delegate_)
        delegate_->handle_channel_open(type, in, std::move(answer));
}

// A nonzero reason refuses the open with an empty language tag and returns null. Zero accepts it,
// registering the channel before the confirmation is written.
std::unique_ptr<channel_descriptor_t> connection_t::answer_channel_open(std::uint32_t remote_id,
                                                                        channel_params_t remote, std::uint32_t reason,
                                                                        const std::string& description,
                                                                        const std::string& data,
                                                                        channel_params_t local)
{
    if (!transport_)
        return nullptr;
    payload_t out;
    if (reason != 0) {
        write_byte(out, msg_channel_open_failure);
        write_uint32(out, remote_id);
        write_uint32(out, reason);
        write_string(out, description);
        write_string(out, "");
        trace(trace_connection, 2, "sending SSH_MSG_CHANNEL_FAILURE (recepient_channel=", remote_id,
              ", reason=", reason, ", description='", description, "', language_tag='')");
        transport_->send(to_string(out));
        return nullptr;
    }
    // Only an accepted open takes a local number.
    local_channel_id_t id = ids_.allocate();
    const std::uint32_t local_id = id.id();
    std::unique_ptr<channel_descriptor_t> descriptor = channels_.open_channel(std::move(id), remote_id, local, remote);
    trace(trace_connection, 2, "sending SSH_MSG_CHANNEL_OPEN_CONFIRMATION (recepient_channel=", remote_id,
          ", sender_channel=", local_id, ", local_window=", local.initial_window_size,
          ", local_max_packet_size='", local.maximum_packet_size, ", +", data.size(), " channel-specific bytes)");
    write_byte(out, msg_channel_open_confirmation);
    write_uint32(out, remote_id);
    write_uint32(out, local_id);
    write_uint32(out, local.initial_window_size);
    write_uint32(out, local.maximum_packet_size);
    write_bytes(out, data);
    transport_->send(to_string(out));
    return descriptor;
}

void connection_t::send_packet(std::string payload)
{
    if (transport_)
        transport_->send(std::move(payload));
}

// A new timer replaces any previous one. Example: an interval of 15000 ms with count_max 3 sends a
// keepalive at 15, 30 and 45 seconds of silence and disconnects at 60; count_max 0 disconnects at
// the first silent expiry.
void connection_t::keep_alive(std::chrono::milliseconds interval, unsigned count_max)
{
    alive_interval_ = interval;
    alive_count_max_ = count_max;
    alive_timer_ = std::make_unique<io::timer_impl_t>(loop_);
    alive_timer_->start(interval.count(), [this] { check_alive(); });
}

void connection_t::check_alive()
{
    if (!transport_)
        return;
    // The timer is not restarted for every packet: at its expiry it waits on
    // for what is left of an interval since the last one.
    const auto silent = std::chrono::steady_clock::now() - last_received_;
    // Example: with an interval of 10000 ms and a packet 4000 ms before expiry, the timer restarts
    // for 6000 ms; ceil keeps rounding from firing it early.
    if (silent < alive_interval_) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(alive_interval_ - silent);
        return alive_timer_->start(left.count(), [this] { check_alive(); });
    }
    // unanswered_ counts keepalives sent since the last received packet, so it reaches count_max
    // only after that many intervals passed with no packet at all.
    if (unanswered_ == alive_count_max_) {
        trace(trace_connection, 1, "error: no answer to ", unanswered_, " keepalive requests");
        transport_->disconnect(static_cast<std::uint32_t>(disconnect_reason_t::connection_lost),
                               "Timeout, server not responding");
        // The server is told before the local teardown; the delegate then hears timed_out through
        // on_error.
        return on_error(make_error_code(boost::asio::error::timed_out));
    }
    ++unanswered_;
    // Any packet from the server answers it.
    global_request("keepalive@openssh.com", "", [](bool, boost::asio::const_buffer) {});
    // After a keepalive the full interval is waited, not the remainder.
    alive_timer_->start(alive_interval_.count(), [this] { check_alive(); });
}

void connection_t::disconnect(std::uint32_t reason, const std::string& description)
{
    // The delegate is dropped first, so an intended disconnect is not reported back through
    // handle_error.
    delegate_ = nullptr;
    if (!transport_)
        return;
    transport_->disconnect(reason, description);
    // Channels still attached finish with canceled.
    end(error_t::canceled);
}

void connection_t::on_error(const boost::system::error_code& error)
{
    delegate_t* delegate = delegate_;
    // The delegate learns of the error only after every channel has finished and the queues are
    // cleared.
    end(error);
    if (delegate)
        delegate->handle_error(error);
}

void connection_t::end(const boost::system::error_code& error)
{
    if (transport_)
        transport_->set_delegate(nullptr);
    // The transport is handed to delete_later instead of being destroyed on the spot, which
    // matters when end() runs inside one of its callbacks such as on_packet.
    util::delete_later(loop_, transport_);
    if (alive_timer_)
        alive_timer_->cancel();
    // Attached channels finish with error, and nothing more is sent for them.
    channels_.close_all(error);
    received_requests_.clear();
    reply_handlers_.clear();
    // Pending opens are dropped without calling their handlers, and their local numbers go back.
    pending_opens_.clear();
}

} // namespace ox::ssh::connection
