#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/system/error_code.hpp>

#include "ssh/socket.h"

namespace ox::ssh::io {

// Owns the socket of one connection, one input buffer of fixed size and the
// queue of output not yet written. Delivers received data to one delegate,
// as a fixed number of bytes or as everything up to a delimiter, never from
// inside the call that asked for it. Pending socket operations keep the
// object alive past its owners.
class buffered_io_t : public std::enable_shared_from_this<buffered_io_t> {
public:
    class delegate_t {
    public:
        virtual ~delegate_t() = default;
        // `n` bytes in place in the input buffer; the delegate may change them.
        // They stay valid until the next read request.
        virtual void on_receive(unsigned char* data, std::size_t n) = 0;
        // The bytes up to and including the delimiter (found), or the maximum.
        virtual void on_receive_until(bool found, unsigned char* data, std::size_t n) = 0;
        // A read or a write failed (end of file included); nothing follows.
        virtual void on_error(const boost::system::error_code& error) = 0;
        // The output queue has drained.
        virtual void on_write_complete() {}
    };

    static std::shared_ptr<buffered_io_t> create(boost::asio::io_context& loop, std::unique_ptr<socket_t> socket,
                                                 std::size_t input_buffer_size);

    void set_delegate(delegate_t* delegate) noexcept { delegate_ = delegate; }
    std::size_t input_buffer_size() const noexcept { return buffer_.size(); }

    // Asks for exactly n bytes (at most the input buffer size); with `peek`
    // they stay in the buffer and are delivered again by the next request.
    // One on_receive follows unless an error or stop() comes first. A new
    // request replaces one that is still pending.
    void receive(std::size_t n, bool peek);
    // Asks for the bytes up to and including `delimiter`, or for `max` bytes
    // when it does not come within them; one on_receive_until follows.
    void receive_until(std::size_t max, std::string delimiter);
    // Queues the bytes and starts writing unless a write is in progress.
    void send(std::string bytes);
    // Ends all delivery; the socket is closed once queued output is written.
    void stop();

private:
    enum class state_t { idle, receiving, receiving_until, stopped };

    buffered_io_t(boost::asio::io_context& loop, std::unique_ptr<socket_t> socket, std::size_t input_buffer_size);

    std::size_t buffered() const noexcept { return read_end_ - read_start_; }
    // Bytes that the pending read-until can deliver; 0 while it needs more.
    std::size_t search();
    void post_delivery();
    void deliver();
    void read_from_socket();
    void on_read(const boost::system::error_code& error, std::size_t n);
    void start_write();
    void on_write(const boost::system::error_code& error, std::size_t n);
    void fail(const boost::system::error_code& error);
    void close_socket();

    boost::asio::io_context& loop_;
    delegate_t* delegate_ = nullptr;
    std::unique_ptr<socket_t> socket_;
    std::vector<unsigned char> buffer_;
    std::size_t read_start_ = 0;
    std::size_t read_end_ = 0;
    std::size_t wanted_ = 0;
    std::deque<std::string> output_;
    std::vector<boost::asio::const_buffer> in_flight_;
    std::size_t first_offset_ = 0;
    state_t state_ = state_t::idle;
    bool peek_ = false;
    std::string delimiter_;
    // Where the delimiter search resumes, counted from the read start.
    std::size_t searched_ = 0;
    // Counts read requests, so that a posted delivery of a replaced request does nothing.
    std::uint64_t request_ = 0;
    bool reading_ = false;
};

} // namespace ox::ssh::io
