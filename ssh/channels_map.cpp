/*
 * Keeps one open_channel_t per local channel number. The open channel builds outgoing channel
 * messages addressed to the server's number and passes them to the map's delegate. Each handle_*
 * parses a received message, looks the channel up by its local number and forwards the event to
 * the attached descriptor. The descriptor and the open channel point at each other, and each
 * clears the other's pointer before it goes away. After an active close the open channel stays in
 * the map without a descriptor until the server's CLOSE arrives; messages for it meanwhile are
 * parsed and dropped.
 */
#include "ssh/channels_map.h"

#include <utility>

#include "ssh/channel_descriptor_impl.h"
#include "ssh/exception.h"
#include "ssh/trace.h"
#include "ssh/wire_reader.h"
#include "ssh/wire_writer.h"

namespace ox::ssh::connection {
namespace {

// Context named in the exceptions thrown for malformed messages.
const char* const context = "ssh-connection";

// Channel message numbers of the SSH connection protocol; connection_t::dispatch routes exactly
// these numbers to the handlers below.
constexpr std::uint8_t msg_window_adjust = 93;
constexpr std::uint8_t msg_data = 94;
constexpr std::uint8_t msg_extended_data = 95;
constexpr std::uint8_t msg_eof = 96;
constexpr std::uint8_t msg_close = 97;
constexpr std::uint8_t msg_request = 98;
constexpr std::uint8_t msg_success = 99;
constexpr std::uint8_t msg_failure = 100;

// Called after the last field: any trailing bytes make the message malformed.
void expect_end(const boost::asio::const_buffer& in)
{
    if (!is_empty(in))
        throw invalid_message_format(context);
}

// A trace line of a channel whose server number is not at hand yet.
template <typename... Parts> void trace_local(std::uint32_t local_id, std::int32_t level, const Parts&... parts)
{
    // X stands where the server's number would be.
    trace(trace_channel, level, local_id, ", X): ", parts...);
}

} // namespace

// One open channel as the connection sees it: both numbers, the building of
// its messages, and the descriptor while the user is attached.
class channels_map_t::open_channel_t : public channel_descriptor_impl_t::delegate_t {
public:
    // id_ keeps the local number taken for this channel until the open channel is destroyed.
    open_channel_t(local_channel_id_t id, std::uint32_t remote_id, channels_map_t& map)
        : id_(std::move(id)), remote_id_(remote_id), map_(map)
    {
    }
    // Leaves the descriptor unattached so it never calls into this destroyed object.
    ~open_channel_t() override
    {
        if (descriptor_)
            descriptor_->detach();
    }

    void attach(channel_descriptor_impl_t* descriptor) { descriptor_ = descriptor; }
    channel_descriptor_impl_t* descriptor() const { return descriptor_; }
    // Only drops the pointer and does not tell the descriptor, so the map calls finish_on_close or
    // finish_on_error itself right after.
    void detach() { descriptor_ = nullptr; }

    // Type 0 is ordinary data; any other value is extended data carrying that type code. The data
    // goes as a length-prefixed string: 5 bytes of ordinary data make a payload of 1 + 4 + 4 + 5 =
    // 14 bytes, and extended data adds 4 more.
    void send_data(std::string data, std::uint32_t type) override
    {
        payload_t out;
        if (type == 0) {
            ctrace(2, "sending SSH_MSG_CHANNEL_DATA (", data.size(), " bytes)");
            write_byte(out, msg_data);
            write_uint32(out, remote_id_);
        } else {
            ctrace(2, "sending SSH_MSG_CHANNEL_EXTENDED_DATA (type=", type, ", ", data.size(), " bytes)");
            write_byte(out, msg_extended_data);
            write_uint32(out, remote_id_);
            write_uint32(out, type);
        }
        write_string(out, data);
        map_.send(to_string(out));
    }
    // The request-specific data is appended raw, without a length prefix, so the server reads it
    // as the rest of the message.
    void send_request(const std::string& type, bool want_reply, const std::string& data) override
    {
        ctrace(2, "sending SSH_MSG_CHANNEL_REQUEST(type='", type, "', want_reply=", want_reply ? 1 : 0, ", +",
               data.size(), " request-specific bytes)");
        payload_t out;
        write_byte(out, msg_request);
        write_uint32(out, remote_id_);
        write_string(out, type);
        write_boolean(out, want_reply);
        write_bytes(out, data);
        map_.send(to_string(out));
    }
    void send_reply(bool success) override
    {
        ctrace(2, "sending ", success ? "SSH_MSG_CHANNEL_SUCCESS" : "SSH_MSG_CHANNEL_FAILURE");
        send_simple(success ? msg_success : msg_failure);
    }
    void send_eof() override
    {
        ctrace(2, "sending SSH_MSG_CHANNEL_EOF");
        send_simple(msg_eof);
    }
    void send_window_adjust(std::uint32_t bytes) override
    {
        ctrace(2, "sending SSH_MSG_CHANNEL_WINDOW_ADJUST (add=", bytes, ")");
        payload_t out;
        write_byte(out, msg_window_adjust);
        write_uint32(out, remote_id_);
        write_uint32(out, bytes);
        map_.send(to_string(out));
    }
    // The pointer is cleared first so attached() drops every message the server sends before its
    // CLOSE; the entry stays in the map until handle_close removes it.
    void close() override
    {
        descriptor_ = nullptr;
        ctrace(3, "active close");
        map_.send_close(remote_id_);
    }
    std::uint32_t local_id() const override { return id_.id(); }
    std::uint32_t remote_id() const override { return remote_id_; }

    template <typename... Parts> void ctrace(std::int32_t level, const Parts&... parts) const
    {
        trace(trace_channel, level, id_.id(), ", ", remote_id_, "): ", parts...);
    }

private:
    // Writes only the message number and the recipient number, which is all that EOF, SUCCESS and
    // FAILURE need.
    void send_simple(std::uint8_t message)
    {
        payload_t out;
        write_byte(out, message);
        write_uint32(out, remote_id_);
        map_.send(to_string(out));
    }

    local_channel_id_t id_;
    std::uint32_t remote_id_;
    channels_map_t& map_;
    channel_descriptor_impl_t* descriptor_ = nullptr;
};

channels_map_t::channels_map_t(boost::asio::io_context& loop, delegate_t* delegate) : loop_(loop), delegate_(delegate)
{
}

channels_map_t::~channels_map_t() = default;

std::unique_ptr<channel_descriptor_t> channels_map_t::open_channel(local_channel_id_t id, std::uint32_t remote_id,
                                                                   channel_params_t local, channel_params_t remote)
{
    // The number is read before id is moved into the open channel.
    const std::uint32_t local_id = id.id();
    auto channel = std::make_unique<open_channel_t>(std::move(id), remote_id, *this);
    // The map owns the open channel and the caller owns the returned descriptor; each holds a raw
    // pointer to the other.
    auto descriptor = std::make_unique<channel_descriptor_impl_t>(loop_, channel.get(), local, remote);
    channel->ctrace(1, "opened (local_window=", local.initial_window_size,
                    ", local_max_packet_size=", local.maximum_packet_size, ", remote_window=",
                    remote.initial_window_size, ", remote_max_packet_size=", remote.maximum_packet_size, ")");
    channel->attach(descriptor.get());
    channels_[local_id] = std::move(channel);
    return descriptor;
}

// A number that was never opened and a number already closed are both unknown here.
channels_map_t::open_channel_t& channels_map_t::find(std::uint32_t local_id)
{
    const auto found = channels_.find(local_id);
    if (found == channels_.end()) {
        trace_local(local_id, 1, "error: requested channel is not open");
        throw channel_not_found(local_id);
    }
    return *found->second;
}

namespace {

// The descriptor of an attached channel; null, and the message dropped,
// while the channel waits for the server's CLOSE after an active close.
template <typename Channel> channel_descriptor_impl_t* attached(const Channel& channel)
{
    if (!channel.descriptor())
        channel.ctrace(3, "ignore received message, wait for SSH_MSG_CHANNEL_CLOSE");
    return channel.descriptor();
}

} // namespace

// Each handler parses the whole message and checks its end before the lookup, so a malformed
// message throws invalid_message_format even for an unknown channel.
void channels_map_t::handle_window_adjust(boost::asio::const_buffer in)
{
    const std::uint32_t local_id = read_uint32(in);
    const std::uint32_t bytes = read_uint32(in);
    expect_end(in);
    trace_local(local_id, 2, "received SSH_MSG_CHANNEL_WINDOW_ADJUST (add=", bytes, ")");
    if (channel_descriptor_impl_t* descriptor = attached(find(local_id)))
        descriptor->window_adjust_received(bytes);
}

void channels_map_t::handle_data(boost::asio::const_buffer in)
{
    const std::uint32_t local_id = read_uint32(in);
    // A view into the packet payload, not a copy: it is valid only while this handler runs.
    const boost::asio::const_buffer data = read_string_buffer(in);
    expect_end(in);
    trace_local(local_id, 2, "received SSH_MSG_CHANNEL_DATA (", data.size(), " bytes)");
    if (channel_descriptor_impl_t* descriptor = attached(find(local_id)))
        descriptor->data_received(static_cast<const char*>(data.data()), data.size(), 0);
}

void channels_map_t::handle_extended_data(boost::asio::const_buffer in)
{
    const std::uint32_t local_id = read_uint32(in);
    const std::uint32_t type = read_uint32(in);
    const boost::asio::const_buffer data = read_string_buffer(in);
    expect_end(in);
    trace_local(local_id, 2, "received SSH_MSG_CHANNEL_EXTENDED_DATA (type=", type, ", ", data.size(), " bytes)");
    if (channel_descriptor_impl_t* descriptor = attached(find(local_id)))
        descriptor->data_received(static_cast<const char*>(data.data()), data.size(), type);
}

void channels_map_t::handle_eof(boost::asio::const_buffer in)
{
    const std::uint32_t local_id = read_uint32(in);
    expect_end(in);
    trace_local(local_id, 2, "received SSH_MSG_CHANNEL_EOF");
    if (channel_descriptor_impl_t* descriptor = attached(find(local_id)))
        descriptor->eof_received();
}

// No expect_end here: whatever follows want_reply is the request-specific data handed to the
// descriptor.
void channels_map_t::handle_request(boost::asio::const_buffer in)
{
    const std::uint32_t local_id = read_uint32(in);
    const std::string type = read_string(in);
    const bool want_reply = read_boolean(in);
    trace_local(local_id, 2, "received SSH_MSG_CHANNEL_REQUEST (type='", type, "', want_reply=", want_reply ? 1 : 0,
                ", +", in.size(), " request-specific bytes)");
    if (channel_descriptor_impl_t* descriptor = attached(find(local_id)))
        descriptor->request_received(type, want_reply, in);
}

// The descriptor matches SUCCESS and FAILURE against the replies it asked for.
void channels_map_t::handle_success(boost::asio::const_buffer in)
{
    const std::uint32_t local_id = read_uint32(in);
    expect_end(in);
    trace_local(local_id, 2, "received SSH_MSG_CHANNEL_SUCCESS");
    if (channel_descriptor_impl_t* descriptor = attached(find(local_id)))
        descriptor->reply_received(true);
}

void channels_map_t::handle_failure(boost::asio::const_buffer in)
{
    const std::uint32_t local_id = read_uint32(in);
    expect_end(in);
    trace_local(local_id, 2, "received SSH_MSG_CHANNEL_FAILURE");
    if (channel_descriptor_impl_t* descriptor = attached(find(local_id)))
        descriptor->reply_received(false);
}

// Looks the channel up directly rather than through find(), so an unknown number throws
// channel_not_found without the error trace line.
void channels_map_t::handle_close(boost::asio::const_buffer in)
{
    const std::uint32_t local_id = read_uint32(in);
    expect_end(in);
    trace_local(local_id, 2, "received SSH_MSG_CHANNEL_CLOSE");
    auto found = channels_.find(local_id);
    if (found == channels_.end())
        throw channel_not_found(local_id);
    // The entry leaves the map before any callback runs, so the user's reaction to the close
    // cannot reach this channel through the map.
    std::unique_ptr<open_channel_t> channel = std::move(found->second);
    channels_.erase(found);
    // An attached descriptor means the server closed first: the CLOSE is answered, both sides are
    // detached, and then the user is told. Without a descriptor, our CLOSE already went out at the
    // active close, so only the entry is dropped.
    if (channel_descriptor_impl_t* descriptor = channel->descriptor()) {
        channel->ctrace(3, "passive close");
        send_close(channel->remote_id());
        channel->detach();
        descriptor->finish_on_close();
    }
    // The server number is saved for the last trace line because the channel is destroyed first,
    // which gives its local number back.
    const std::uint32_t remote_id = channel->remote_id();
    channel.reset();
    trace(trace_channel, 1, local_id, ", ", remote_id, "): closed");
}

void channels_map_t::close_all(const boost::system::error_code& error)
{
    // Finishing a channel may call back into the map: take them all out first.
    std::map<std::uint32_t, std::unique_ptr<open_channel_t>> channels = std::move(channels_);
    // A moved-from map is valid but unspecified, so it is emptied explicitly.
    channels_.clear();
    // Channels waiting for the server's CLOSE have no descriptor and are simply destroyed.
    for (auto& [local_id, channel] : channels)
        if (channel_descriptor_impl_t* descriptor = channel->descriptor()) {
            channel->detach();
            // The descriptor is detached before finish_on_error so nothing it does on finishing
            // reaches this channel.
            descriptor->finish_on_error(error);
        }
    channels.clear();
    // With the delegate gone, every later send() is dropped.
    delegate_ = nullptr;
}

// Addressed by the server's number alone, since both the active close and handle_close use it; the
// trace shows X for the local number.
void channels_map_t::send_close(std::uint32_t remote_id)
{
    trace(trace_channel, 2, "X, ", remote_id, "): sending SSH_MSG_CHANNEL_CLOSE (remote_id=", remote_id, ")");
    payload_t out;
    write_byte(out, msg_close);
    write_uint32(out, remote_id);
    send(to_string(out));
}

void channels_map_t::send(std::string payload)
{
    // Payloads are dropped while no delegate is set, as after close_all.
    if (delegate_)
        delegate_->send_packet(std::move(payload));
}

} // namespace ox::ssh::connection
