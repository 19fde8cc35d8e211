#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>

#include <boost/asio/buffer.hpp>
#include <boost/system/error_code.hpp>

namespace ox::ssh::connection {

// Received data not yet delivered: (bytes, data type) in arrival order.
using data_queue_t = std::deque<std::pair<std::string, std::uint32_t>>;

// The user of one channel. Its handlers are called from inside the handling
// of a received packet and may call back into the descriptor.
class channel_t {
public:
    virtual ~channel_t() = default;
    // Data type 0 for SSH_MSG_CHANNEL_DATA, else the extended data type code.
    virtual void handle_data(const char* data, std::size_t n, std::uint32_t type) = 0;
    // The server's EOF, after all data before it was delivered.
    virtual void handle_eof() = 0;
    // The server closed the channel.
    virtual void handle_close(data_queue_t undelivered) = 0;
    // `answer` takes the success flag; it may be called later from the event loop.
    virtual void handle_request(const std::string& type, boost::asio::const_buffer data,
                                std::function<void(bool)> answer) = 0;
    // The connection ended while the channel was open.
    virtual void handle_error(const boost::system::error_code& error, data_queue_t undelivered) = 0;
};

// One channel as its user holds it (and owns it). Destroying it while the
// channel is open closes the channel.
class channel_descriptor_t {
public:
    virtual ~channel_descriptor_t() = default;
    virtual void set_delegate(channel_t* user) = 0;
    // While paused, received data is kept and not granted back to the server.
    virtual void pause_reader() = 0;
    virtual void resume_reader() = 0;
    // Closes the channel; the user hears nothing more.
    virtual void close() = 0;
    // Sends as the remote window allows; empty data sends nothing.
    virtual void send_data(std::string data, std::uint32_t type) = 0;
    // An empty `reply` means that no reply is wanted.
    virtual void send_request(std::string type, std::string data, std::function<void(bool)> reply) = 0;
    // Sends EOF once the queued data has gone; a second call does nothing.
    virtual void send_eof() = 0;
};

} // namespace ox::ssh::connection
