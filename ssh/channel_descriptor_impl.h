#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>

#include "ssh/channel.h"
#include "ssh/channel_params.h"
#include "ssh/safe_callback_factory.h"
#include "ssh/trace.h"

namespace ox::ssh::connection {

// One channel as its user sees it: the flow control of both windows, the
// queues of data and requests, and the end of the channel.
class channel_descriptor_impl_t : public channel_descriptor_t, public util::safe_callback_factory_t {
public:
    // The open channel of the connection that sends what the descriptor builds.
    class delegate_t {
    public:
        virtual ~delegate_t() = default;
        virtual void send_data(std::string data, std::uint32_t type) = 0;
        virtual void send_request(const std::string& type, bool want_reply, const std::string& data) = 0;
        virtual void send_reply(bool success) = 0;
        virtual void send_eof() = 0;
        virtual void send_window_adjust(std::uint32_t bytes) = 0;
        // Active close: detaches from the descriptor and sends CLOSE.
        virtual void close() = 0;
        virtual std::uint32_t local_id() const = 0;
        virtual std::uint32_t remote_id() const = 0;
    };

    channel_descriptor_impl_t(boost::asio::io_context& loop, delegate_t* open_channel, channel_params_t local,
                              channel_params_t remote);
    ~channel_descriptor_impl_t() override;

    void set_delegate(channel_t* user) override { user_ = user; }
    void pause_reader() override;
    void resume_reader() override;
    void close() override;
    void send_data(std::string data, std::uint32_t type) override;
    void send_request(std::string type, std::string data, std::function<void(bool)> reply) override;
    void send_eof() override;

    // Events from the open channel. The protocol errors of the channel
    // (data beyond the window or the maximum packet size, a second EOF, an
    // unasked-for reply) are thrown as exception_t.
    void window_adjust_received(std::uint32_t bytes);
    void data_received(const char* data, std::size_t n, std::uint32_t type);
    void eof_received();
    void request_received(const std::string& type, bool want_reply, boost::asio::const_buffer data);
    void reply_received(bool success);
    void finish_on_close();
    void finish_on_error(const boost::system::error_code& error);
    // The open channel is going away without a word to the user.
    void detach() { open_channel_ = nullptr; }

private:
    struct received_request_t {
        bool answered = false;
        bool success = false;
        bool want_reply = false;
    };
    enum eof_t { eof_none = 0, eof_pending = 1, eof_done = 2 };

    void consume(std::uint32_t n);
    void flush();
    void answer_requests();
    // Detaches and drops what is queued; the undelivered data is returned.
    data_queue_t finish(const char* why);
    std::uint32_t undelivered_bytes() const;

    template <typename... Parts> void ctrace(std::int32_t level, const Parts&... parts) const
    {
        if (!tracing(trace_channel, level))
            return;
        const std::string remote = open_channel_ ? std::to_string(open_channel_->remote_id()) : "X";
        const std::string local = open_channel_ ? std::to_string(open_channel_->local_id()) : local_text_;
        trace(trace_channel, level, local, ", ", remote, "): ", parts...);
    }

    boost::asio::io_context& loop_;
    delegate_t* open_channel_;
    channel_t* user_ = nullptr;
    std::uint32_t local_window_;
    std::uint32_t local_max_packet_;
    std::uint32_t remote_window_;
    std::uint32_t remote_max_packet_;
    std::uint32_t initial_local_window_;
    std::uint32_t consumed_ = 0;
    eof_t eof_received_ = eof_none;
    eof_t eof_sent_ = eof_none;
    bool paused_ = false;
    std::deque<std::shared_ptr<received_request_t>> received_requests_;
    std::deque<std::function<void(bool)>> reply_handlers_;
    data_queue_t saved_;
    data_queue_t outgoing_;
    // The local number for trace lines after the channel was detached.
    std::string local_text_;
};

} // namespace ox::ssh::connection
