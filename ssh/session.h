#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>

#include "ssh/channel.h"
#include "ssh/channel_params.h"
#include "ssh/safe_callback_factory.h"

namespace ox::ssh::connection::channel::client {

// The client end of one "session" channel that runs one command with
// "exec" and may signal it. The server's "exit-status" and "exit-signal"
// reach the user; every other request from the server is refused.
class session_t : public connection::channel_t, public util::safe_callback_factory_t {
public:
    // The user, told in the order of the server's messages.
    class delegate_t {
    public:
        virtual ~delegate_t() = default;
        virtual void handle_exec_reply(bool success) = 0;
        virtual void handle_exit_status(std::uint32_t status) = 0;
        virtual void handle_exit_signal(const std::string& signal, bool core_dumped, const std::string& message) = 0;
        // Type 0 is standard output, 1 standard error.
        virtual void handle_data(const char* data, std::size_t n, std::uint32_t type) = 0;
        virtual void handle_eof() = 0;
        virtual void handle_close(data_queue_t undelivered) = 0;
        virtual void handle_error(const boost::system::error_code& error, data_queue_t undelivered) = 0;
    };

    // Throws exception_t "Session channel: Invalid message format" when the
    // open confirmation carried channel-specific bytes.
    session_t(boost::asio::io_context& loop, std::unique_ptr<channel_descriptor_t> descriptor, delegate_t* user,
              const void* open_data, std::size_t open_size);
    // Closes the channel if it is still open.
    ~session_t() override;

    // Sends "exec" with `command`; the reply goes to handle_exec_reply.
    void exec(const std::string& command);
    // Sends "signal" with `name`, the signal's name without "SIG" ("KILL"),
    // wanting no reply: a server that does not deliver it says nothing.
    // Does nothing once the channel is closed.
    void signal(const std::string& name);
    // While paused, the server's data waits in the channel's window, which
    // is not granted back: the server stops once the window is full.
    void pause_reader();
    void resume_reader();
    // Closes the channel early; the user hears nothing more.
    void close();

private:
    void handle_data(const char* data, std::size_t n, std::uint32_t type) override;
    void handle_eof() override;
    void handle_close(data_queue_t undelivered) override;
    void handle_request(const std::string& type, boost::asio::const_buffer data,
                        std::function<void(bool)> answer) override;
    void handle_error(const boost::system::error_code& error, data_queue_t undelivered) override;

    // Whether the request was understood; throws for a malformed one.
    bool handle_known_request(const std::string& type, boost::asio::const_buffer data);

    boost::asio::io_context& loop_;
    std::unique_ptr<channel_descriptor_t> descriptor_;
    delegate_t* user_;
};

// The open request of a session channel with `params`.
channel_open_request_t session_open_request(channel_params_t params);

} // namespace ox::ssh::connection::channel::client
