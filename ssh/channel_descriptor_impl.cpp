/*
 * Keeps one open channel's flow control and passes data between its user and the open-channel
 * delegate. Outgoing data queues in outgoing_, and flush sends it in pieces bounded by the remote
 * window and packet limits, followed by a pending EOF after the last piece. Incoming data counts
 * against the local window and goes to the user, or is saved while the reader is paused. consume
 * grants the window back in batches once the user has taken the data. Received requests are
 * answered in arrival order even when the user answers them out of order. Replies to sent requests
 * are matched to their handlers in send order.
 */
#include "ssh/channel_descriptor_impl.h"

#include <algorithm>
#include <utility>

#include "ssh/exception.h"
#include "ssh/transport_impl.h"

namespace ox::ssh::connection {
namespace {

const char* const context = "ssh-connection";

// The most data one message may carry: the packet protocol's payload limit
// less the message number, the channel number, the data type of extended
// data and the string's length.
std::uint32_t max_data_in_message(std::uint32_t type)
{
    // Example: extended data of type 1 takes 1 + 4 + 4 + 4 = 13 header bytes.
    const std::size_t header = type == 0 ? 9 : 13;
    return static_cast<std::uint32_t>(transport::transport_impl_t::max_payload - header);
}

} // namespace

// local_window_ shrinks as data arrives while initial_local_window_ stays fixed, so consume and
// undelivered_bytes can measure against the starting size.
channel_descriptor_impl_t::channel_descriptor_impl_t(boost::asio::io_context& loop, delegate_t* open_channel,
                                                     channel_params_t local, channel_params_t remote)
    : loop_(loop), open_channel_(open_channel), local_window_(local.initial_window_size),
      local_max_packet_(local.maximum_packet_size), remote_window_(remote.initial_window_size),
      remote_max_packet_(remote.maximum_packet_size), initial_local_window_(local.initial_window_size),
      local_text_(std::to_string(open_channel->local_id()))
{
}

channel_descriptor_impl_t::~channel_descriptor_impl_t()
{
    // Cleared first, so no later call on this object reaches the closed channel.
    if (delegate_t* open_channel = std::exchange(open_channel_, nullptr))
        open_channel->close();
}

void channel_descriptor_impl_t::pause_reader()
{
    ctrace(2, "reader paused");
    paused_ = true;
}

void channel_descriptor_impl_t::resume_reader()
{
    ctrace(2, "reader resumed");
    paused_ = false;
    while (!saved_.empty()) {
        // The entry is moved out and popped before the handler runs, so a handler that calls
        // close, which clears saved_, or pause_reader leaves the loop consistent.
        auto [bytes, type] = std::move(saved_.front());
        saved_.pop_front();
        if (user_)
            user_->handle_data(bytes.data(), bytes.size(), type);
        // The user closed the channel inside the handler, so no window is granted back.
        if (!open_channel_)
            return;
        // The window is granted back only after delivery, so saved data keeps holding its share of
        // the window until the user takes it.
        consume(static_cast<std::uint32_t>(bytes.size()));
        if (paused_)
            return;
    }
    // An EOF held back behind saved data is delivered once all of that data has gone.
    if (eof_received_ == eof_pending) {
        eof_received_ = eof_done;
        if (user_)
            user_->handle_eof();
    }
}

void channel_descriptor_impl_t::close()
{
    saved_.clear();
    outgoing_.clear();
    // Marked done so that no handle_eof can follow.
    eof_received_ = eof_done;
    if (delegate_t* open_channel = std::exchange(open_channel_, nullptr))
        open_channel->close();
}

void channel_descriptor_impl_t::send_data(std::string data, std::uint32_t type)
{
    if (data.empty() || !open_channel_)
        return;
    outgoing_.emplace_back(std::move(data), type);
    flush();
}

void channel_descriptor_impl_t::flush()
{
    while (!outgoing_.empty() && open_channel_) {
        auto& [bytes, type] = outgoing_.front();
        const std::uint32_t amount =
            std::min({remote_window_, remote_max_packet_, max_data_in_message(type),
                      static_cast<std::uint32_t>(std::min<std::size_t>(bytes.size(), UINT32_MAX))});
        ctrace(3, "may send up to ", amount, " bytes");
        if (amount == 0)
            return;
        remote_window_ -= amount;
        if (amount == bytes.size()) {
            // The type is copied because the reference into the front entry dangles after
            // pop_front.
            const std::uint32_t sent_type = type;
            std::string chunk = std::move(bytes);
            outgoing_.pop_front();
            open_channel_->send_data(std::move(chunk), sent_type);
        } else {
            open_channel_->send_data(bytes.substr(0, amount), type);
            bytes.erase(0, amount);
        }
    }
    // A pending EOF from send_eof goes out once the last queued byte has been sent.
    if (outgoing_.empty() && eof_sent_ == eof_pending && open_channel_) {
        eof_sent_ = eof_done;
        open_channel_->send_eof();
    }
}

void channel_descriptor_impl_t::send_request(std::string type, std::string data, std::function<void(bool)> reply)
{
    if (!open_channel_)
        return;
    const bool want_reply = static_cast<bool>(reply);
    // Handlers queue in send order, and reply_received takes the oldest, so the replies must
    // arrive in that order.
    if (want_reply)
        reply_handlers_.push_back(std::move(reply));
    open_channel_->send_request(type, want_reply, data);
}

void channel_descriptor_impl_t::send_eof()
{
    if (eof_sent_ != eof_none || !open_channel_)
        return;
    if (outgoing_.empty()) {
        eof_sent_ = eof_done;
        open_channel_->send_eof();
        return;
    }
    ctrace(3, "will send EOF once all pending data is sent");
    eof_sent_ = eof_pending;
}

void channel_descriptor_impl_t::window_adjust_received(std::uint32_t bytes)
{
    remote_window_ += bytes;
    ctrace(2, "remote window size is ", remote_window_);
    // A window adjustment may let queued data go out at once.
    flush();
}

void channel_descriptor_impl_t::data_received(const char* data, std::size_t n, std::uint32_t type)
{
    // Data after EOF is dropped without an error.
    if (eof_received_ != eof_none) {
        ctrace(1, "ignoring received data (", n, " bytes) as EOF has been previously received");
        return;
    }
    // The server must keep to both limits; data beyond them would be lost.
    if (n > local_max_packet_) {
        ctrace(1, "error: received data (", n, " bytes) exceeds the local maximum packet size");
        throw protocol_error("Channel data exceeds the maximum packet size", context);
    }
    if (n > local_window_) {
        ctrace(1, "error: received data (", n, " bytes) exceeds the local window");
        throw protocol_error("Channel data exceeds the window", context);
    }
    // The window shrinks on arrival even while paused; saved bytes stay charged until consume runs
    // for them.
    local_window_ -= static_cast<std::uint32_t>(n);
    if (paused_) {
        ctrace(2, "saving received data in the local window");
        saved_.emplace_back(std::string(data, n), type);
        return;
    }
    if (user_)
        user_->handle_data(data, n, type);
    if (open_channel_)
        consume(static_cast<std::uint32_t>(n));
}

void channel_descriptor_impl_t::consume(std::uint32_t n)
{
    consumed_ += n;
    // Adjustments are batched. Example: with an initial window of 65536, one adjustment of 32768
    // is sent once that many bytes are consumed, and the local window grows back by the same
    // amount.
    if (consumed_ >= initial_local_window_ / 2) {
        local_window_ += consumed_;
        open_channel_->send_window_adjust(consumed_);
        consumed_ = 0;
    }
    ctrace(2, "local window size is ", local_window_);
}

void channel_descriptor_impl_t::eof_received()
{
    if (eof_received_ != eof_none) {
        ctrace(1, "error: EOF received twice");
        throw protocol_error("Channel EOF received twice", context);
    }
    // While data is saved, EOF waits as eof_pending, and resume_reader delivers it after the data.
    if (!saved_.empty()) {
        ctrace(3, "the reader will receive EOF once the local window is empty");
        eof_received_ = eof_pending;
        return;
    }
    eof_received_ = eof_done;
    if (user_)
        user_->handle_eof();
}

void channel_descriptor_impl_t::request_received(const std::string& type, bool want_reply,
                                                 boost::asio::const_buffer data)
{
    // The entry is shared between the queue and the answer closure, so an answer can mark its own
    // entry wherever it sits in the queue.
    auto entry = std::make_shared<received_request_t>();
    entry->want_reply = want_reply;
    received_requests_.push_back(entry);
    auto answer = safe_wrap(std::function<void(bool)>([this, entry](bool success) {
        ctrace(3, "channel request handled");
        entry->answered = true;
        entry->success = success;
        answer_requests();
    }));
    if (user_)
        user_->handle_request(type, data, std::move(answer));
}

void channel_descriptor_impl_t::answer_requests()
{
    // Replies go in arrival order. Example: requests A then B arrive, and B is answered first, so
    // nothing is sent; when A is answered, the replies for A and B go out in that order.
    while (!received_requests_.empty() && received_requests_.front()->answered) {
        // Copied before pop_front, which may destroy the last reference to the entry.
        const received_request_t entry = *received_requests_.front();
        received_requests_.pop_front();
        // A request on a channel this side has closed gets no reply.
        if (entry.want_reply && open_channel_)
            open_channel_->send_reply(entry.success);
    }
}

void channel_descriptor_impl_t::reply_received(bool success)
{
    if (reply_handlers_.empty()) {
        ctrace(1, "error: unexpected response to SSH_MSG_CHANNEL_REQUEST");
        throw protocol_error("Unexpected SSH_MSG_CHANNEL_REQUEST", context);
    }
    // The handler is moved out and popped before the call, so it may send new requests.
    std::function<void(bool)> handler = std::move(reply_handlers_.front());
    reply_handlers_.pop_front();
    handler(success);
}

std::uint32_t channel_descriptor_impl_t::undelivered_bytes() const
{
    // The window taken by data received but not yet granted back. Example: initial 1000, local
    // window 700, consumed_ 100: 200 bytes are still held.
    return initial_local_window_ - local_window_ - consumed_;
}

data_queue_t channel_descriptor_impl_t::finish(const char* why)
{
    ctrace(3, "finishing due to ", why, " with ", undelivered_bytes(), " bytes in local window");
    // With open_channel_ cleared, all sending stops; outgoing data is dropped, and saved data goes
    // back to the user instead of being delivered.
    open_channel_ = nullptr;
    outgoing_.clear();
    eof_received_ = eof_done;
    return std::move(saved_);
}

void channel_descriptor_impl_t::finish_on_close()
{
    data_queue_t undelivered = finish("close");
    if (user_)
        user_->handle_close(std::move(undelivered));
}

void channel_descriptor_impl_t::finish_on_error(const boost::system::error_code& error)
{
    data_queue_t undelivered = finish("an error");
    if (user_)
        user_->handle_error(error, std::move(undelivered));
}

} // namespace ox::ssh::connection
