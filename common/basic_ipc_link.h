#pragma once
// The framed IPC link: over a stream socket, every frame is a 4-byte payload
// length in host byte order followed by one serialized message. The owner
// derives from the link, parses what arrives and handles failures; the link
// itself never logs and never closes on its own.

#include <poll.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include <boost/asio/error.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/message.h>

#include "common/error.h"
#include "common/ipc_buffer.h"
#include "common/ipc_receive_buffer.h"
#include "common/ipc_send_queue.h"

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

    // True when the peer has closed its end of the socket, or the socket has
    // failed: nothing sent any more reaches the peer, even where its last
    // requests still wait to be read. A peer that only stopped sending is
    // still there.
    bool peer_gone() const
    {
        pollfd state{socket_->native_handle(), 0, 0};
        return ::poll(&state, 1, 0) == 1 && (state.revents & (POLLHUP | POLLERR)) != 0;
    }

    // Bytes of frames not yet written to the socket, in flight or queued.
    std::size_t unsent_size() const noexcept { return send_queue_.unsent_size(); }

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
        receive_buffer_.clear();
        read_more();
    }

    // Frames `message` behind the frames already queued and starts a write when
    // none is in flight. Throws system_error EC_BAD_MESSAGE_SIZE
    // "async_send_message" for a message above the maximum; nothing is queued then.
    void async_send_message(const google::protobuf::Message& message)
    {
        std::size_t size = message.ByteSizeLong();
        std::uint32_t queued = send_queue_.pending_size();
        // After a failed write frames pile up until the owner drops the link;
        // the queue must still fit the buffer's 32-bit size.
        if (size > max_message_size_ || size + 4 > std::numeric_limits<std::uint32_t>::max() - queued)
            throw boost::system::system_error(cf_make_error_code(ox::EC_BAD_MESSAGE_SIZE), "async_send_message");
        auto length = static_cast<std::uint32_t>(size);
        std::uint8_t* frame = send_queue_.append(4 + length);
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
    // Called when a whole frame waits to be delivered; nothing more is read or
    // delivered until deliver_frame(). An owner that shares the event loop's
    // turns among many links delivers it when the link's turn comes.
    virtual void frame_waits() { deliver_frame(); }

    // Delivers the frame that waits to message_received and goes on with the
    // next one. Only after frame_waits(), and only once per call of it.
    void deliver_frame()
    {
        std::span<const std::uint8_t> payload;
        receive_buffer_.first_frame(max_message_size_, &payload);
        {
            google::protobuf::io::ArrayInputStream stream(payload.data(), static_cast<int>(payload.size()));
            message_received(&stream);
        }
        receive_buffer_.drop_first();
        if (!is_open())
            return receive_buffer_.compact();
        if (send_queue_.unsent_size() > unsent_limit_) {
            reading_paused_ = true;
            return;
        }
        receive_next();
    }

    // Inside message_received: the payload being delivered.
    std::span<const std::uint8_t> read_buffer() const noexcept
    {
        std::span<const std::uint8_t> payload;
        receive_buffer_.first_frame(max_message_size_, &payload);
        return payload;
    }
    // What has been received and not yet delivered, with the array that holds it.
    const cf_ipc_receive_buffer_t& receive_buffer() const noexcept { return receive_buffer_; }

private:
    // Reads behind the bytes received and not yet delivered.
    void read_more()
    {
        receive_buffer_.compact();
        const std::span<std::uint8_t> space = receive_buffer_.space();
        socket_->async_read_some(boost::asio::buffer(space.data(), space.size()),
                                 [self = self_ptr()](const boost::system::error_code& error, std::size_t bytes) {
                                     self->handle_read(error, bytes);
                                 });
    }

    void handle_read(const boost::system::error_code& error, std::size_t bytes)
    {
        if (!is_open())
            return;
        if (error)
            return handle_error(error);
        receive_buffer_.received(static_cast<std::uint32_t>(bytes));
        receive();
    }

    // Hands the first frame received to frame_waits when it is whole, else
    // reads on. A frame that follows is delivered in a later turn of the event
    // loop, as if it had needed a read of its own: an owner that stops its
    // event loop in message_received gets no further frame in that run.
    void receive()
    {
        std::span<const std::uint8_t> payload;
        switch (receive_buffer_.first_frame(max_message_size_, &payload)) {
        case cf_ipc_receive_buffer_t::frame_t::bad_length:
            return handle_error(cf_make_error_code(ox::EC_BAD_MESSAGE_SIZE));
        case cf_ipc_receive_buffer_t::frame_t::partial:
            return read_more();
        case cf_ipc_receive_buffer_t::frame_t::whole:
            break;
        }
        frame_waits();
    }

    // Goes on with the next frame received, in a later turn of the event loop,
    // or reads when there is none.
    void receive_next()
    {
        if (receive_buffer_.empty())
            return read_more();
        boost::asio::post(socket_->get_executor(), [self = self_ptr()] {
            if (self->is_open())
                self->receive();
        });
    }

    void handle_write(const boost::system::error_code& error, std::size_t)
    {
        if (!is_open())
            return;
        if (error)
            return handle_error(error);
        send_queue_.finish_write();
        after_write();
        flush();
    }

    void flush()
    {
        if (!send_queue_.writing() && send_queue_.pending_size() > 0) {
            before_send();
            boost::asio::async_write(*socket_, start_write(),
                                     [self = self_ptr()](const boost::system::error_code& error, std::size_t bytes) {
                                         self->handle_write(error, bytes);
                                     });
        }
        if (!send_queue_.writing()) {
            if (reading_paused_ && is_open()) {
                reading_paused_ = false;
                receive_next();
            }
            on_drained();
        }
    }

    // Everything queued as one scatter write; the view stays valid while the
    // write is in flight, since the queue and the vector change only after it.
    std::span<const boost::asio::const_buffer> start_write()
    {
        write_buffers_.clear();
        for (const cf_ipc_buffer_t& buffer : send_queue_.start_write())
            write_buffers_.emplace_back(buffer.data(), buffer.size());
        return write_buffers_;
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
    cf_ipc_receive_buffer_t receive_buffer_;
    cf_ipc_send_queue_t send_queue_;
    std::vector<boost::asio::const_buffer> write_buffers_;
};

// The link of every process of the suite: a Unix-domain stream socket.
using cf_ipc_link_t = cf_basic_ipc_link_t<boost::asio::local::stream_protocol::socket>;
