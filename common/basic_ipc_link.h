#pragma once
// The framed IPC link: over a stream socket, every frame is a 4-byte payload
// length in host byte order followed by one serialized message. The owner
// derives from the link, parses what arrives and handles failures; the link
// itself never logs and never closes on its own.

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include <boost/asio/error.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/message.h>

#include "common/error.h"
#include "common/ipc_buffer.h"

template <typename Socket>
class cf_basic_ipc_link_t {
public:
    using socket_t = Socket;

    // A link that neither sends nor accepts a payload above `max_message_size`.
    explicit cf_basic_ipc_link_t(std::uint32_t max_message_size) : max_message_size_(max_message_size) {}
    virtual ~cf_basic_ipc_link_t() = default;

    cf_basic_ipc_link_t(const cf_basic_ipc_link_t&) = delete;
    cf_basic_ipc_link_t& operator=(const cf_basic_ipc_link_t&) = delete;

    // Attaches the connected socket; done once, before reading or sending.
    void attach(std::shared_ptr<socket_t> socket) { socket_ = std::move(socket); }
    const std::shared_ptr<socket_t>& socket() const noexcept { return socket_; }

    // True while the link holds a socket that is open.
    bool is_open() const { return socket_ && socket_->is_open(); }

    // Closes the socket; outstanding operations then end without any call to
    // on_error or a hook. Throws the socket layer's system error.
    void close()
    {
        if (socket_)
            socket_->close();
    }

    // Stops the receive chain while more than `bytes` of output wait to be sent
    // and restarts it once all of it is sent, so that a peer that sends
    // requests without reading the answers waits instead of growing this
    // process. Without a call the chain never waits for writes.
    void limit_unsent(std::uint32_t bytes) noexcept { unsent_limit_ = bytes; }

    // Starts the receive chain, which re-arms itself after every message.
    void async_read_len()
    {
        read_buffer_.resize(4, true);
        boost::asio::async_read(*socket_, boost::asio::buffer(read_buffer_.data(), 4),
                                [self = self_ptr()](const boost::system::error_code& error, std::size_t bytes) {
                                    self->handle_read_len(error, bytes);
                                });
    }

    // Frames `message` behind the frames already queued and starts a write when
    // none is in flight. Throws system_error EC_BAD_MESSAGE_SIZE
    // "async_send_message" for a message above the maximum; nothing is queued then.
    void async_send_message(const google::protobuf::Message& message)
    {
        std::size_t size = message.ByteSizeLong();
        std::uint32_t queued = pending_buffer_.size();
        // After a failed write frames pile up until the owner drops the link;
        // the queue must still fit the buffer's 32-bit size.
        if (size > max_message_size_ || size + 4 > std::numeric_limits<std::uint32_t>::max() - queued)
            throw boost::system::system_error(cf_make_error_code(ox::EC_BAD_MESSAGE_SIZE), "async_send_message");
        auto length = static_cast<std::uint32_t>(size);
        pending_buffer_.resize(queued + 4 + length, false);
        std::uint8_t* frame = pending_buffer_.data() + queued;
        std::memcpy(frame, &length, 4);
        message.SerializeWithCachedSizesToArray(frame + 4);
        flush();
    }

protected:
    // One complete payload has arrived; the next read starts after this returns.
    virtual void message_received(google::protobuf::io::ZeroCopyInputStream* stream) = 0;
    // A receive or send failure, or a bad frame length (EC_BAD_MESSAGE_SIZE).
    virtual void on_error(const boost::system::error_code& error) = 0;
    // The owner, held by shared pointers, returns one to itself.
    virtual std::shared_ptr<cf_basic_ipc_link_t> self_ptr() = 0;
    // Called just before a write is started.
    virtual void before_send() {}
    // Called after a write has completed.
    virtual void after_write() {}
    // Called when nothing is in flight and nothing is queued.
    virtual void on_drained() {}

    const cf_ipc_buffer_t& read_buffer() const noexcept { return read_buffer_; }

private:
    void handle_read_len(const boost::system::error_code& error, std::size_t)
    {
        if (!is_open())
            return;
        if (error)
            return handle_error(error);
        std::uint32_t length;
        std::memcpy(&length, read_buffer_.data(), 4);
        if (length == 0 || length > max_message_size_)
            return handle_error(cf_make_error_code(ox::EC_BAD_MESSAGE_SIZE));
        read_buffer_.resize(length, true);
        boost::asio::async_read(*socket_, boost::asio::buffer(read_buffer_.data(), length),
                                [self = self_ptr()](const boost::system::error_code& error, std::size_t bytes) {
                                    self->handle_read_message(error, bytes);
                                });
    }

    void handle_read_message(const boost::system::error_code& error, std::size_t)
    {
        if (!is_open())
            return;
        if (error)
            return handle_error(error);
        {
            google::protobuf::io::ArrayInputStream stream(read_buffer_.data(), static_cast<int>(read_buffer_.size()));
            message_received(&stream);
        }
        read_buffer_.resize(0, true);
        if (!is_open())
            return;
        if (std::uint64_t(pending_buffer_.size()) + active_buffer_.size() > unsent_limit_)
            reading_paused_ = true;
        else
            async_read_len();
    }

    void handle_write(const boost::system::error_code& error, std::size_t)
    {
        if (!is_open())
            return;
        if (error)
            return handle_error(error);
        active_buffer_.resize(0, true);
        after_write();
        flush();
    }

    void flush()
    {
        if (active_buffer_.empty() && !pending_buffer_.empty()) {
            active_buffer_.swap(pending_buffer_);
            before_send();
            boost::asio::async_write(*socket_, boost::asio::buffer(active_buffer_.data(), active_buffer_.size()),
                                     [self = self_ptr()](const boost::system::error_code& error, std::size_t bytes) {
                                         self->handle_write(error, bytes);
                                     });
        }
        if (active_buffer_.empty()) {
            if (reading_paused_ && is_open()) {
                reading_paused_ = false;
                async_read_len();
            }
            on_drained();
        }
    }

    // Only the system's own "operation aborted" means that we are stopping; the
    // same number in the "ox.Error" category is a real failure.
    void handle_error(const boost::system::error_code& error)
    {
        if (error != boost::asio::error::operation_aborted)
            on_error(error);
    }

    const std::uint32_t max_message_size_;
    std::uint32_t unsent_limit_ = std::numeric_limits<std::uint32_t>::max();
    bool reading_paused_ = false;
    std::shared_ptr<socket_t> socket_;
    cf_ipc_buffer_t read_buffer_;
    cf_ipc_buffer_t pending_buffer_;
    cf_ipc_buffer_t active_buffer_;
};

// The link of every process of the suite: a Unix-domain stream socket.
using cf_ipc_link_t = cf_basic_ipc_link_t<boost::asio::local::stream_protocol::socket>;
