#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/system/error_code.hpp>

#include "ssh/channel.h"
#include "ssh/channel_params.h"
#include "ssh/channels_map.h"
#include "ssh/local_channel_ids.h"
#include "ssh/safe_callback_factory.h"
#include "ssh/transport_layer.h"

namespace ox::ssh::io {
class timer_impl_t;
}

namespace ox::ssh::connection {

// The client side of the "ssh-connection" service (RFC 4254) over an
// authenticated transport layer: global requests both ways, channel opens
// both ways, the dispatch of channel messages and the end of the connection.
// Received packets are pulled one at a time.
class connection_t : public transport::transport_layer_t::delegate_t,
                     public channels_map_t::delegate_t,
                     public util::safe_callback_factory_t {
public:
    static const char* const service_name;

    using open_answer_t = std::function<std::unique_ptr<channel_descriptor_t>(
        std::uint32_t reason, std::string description, std::string data, channel_params_t local)>;
    using request_answer_t = std::function<void(bool success, std::string data)>;
    // (reason, description, channel-specific data, descriptor): reason 0 with the descriptor, or the refusal.
    using open_handler_t = std::function<void(std::uint32_t, std::string, boost::asio::const_buffer,
                                              std::unique_ptr<channel_descriptor_t>)>;
    using reply_handler_t = std::function<void(bool, boost::asio::const_buffer)>;

    // The user of the connection; the answer functions may be called at once
    // or later, and do nothing once the connection is gone.
    class delegate_t {
    public:
        virtual ~delegate_t() = default;
        virtual void handle_channel_open(const std::string& type, boost::asio::const_buffer data,
                                         open_answer_t answer) = 0;
        virtual void handle_global_request(const std::string& name, boost::asio::const_buffer data,
                                           request_answer_t answer) = 0;
        // The transport failed or was disconnected: the connection is over.
        virtual void handle_error(const boost::system::error_code& error) = 0;
    };

    // Takes the transport over and asks it for the first packet.
    connection_t(boost::asio::io_context& loop, delegate_t* delegate,
                 std::unique_ptr<transport::transport_layer_t> transport);
    ~connection_t() override;

    // `handler` is called once with the server's answer; never after the end.
    void open_channel(channel_open_request_t request, open_handler_t handler);
    // An empty handler wants no reply.
    void global_request(const std::string& name, const std::string& data, reply_handler_t handler);
    // From now on, when nothing has come from the server for `interval`, asks
    // it for a reply (the global request "keepalive@openssh.com"); when
    // `count_max` such requests in a row have each waited an interval
    // unanswered, the connection has failed: it ends as on a failure of the
    // transport, with "Connection timed out".
    void keep_alive(std::chrono::milliseconds interval, unsigned count_max);
    // Says goodbye with SSH_MSG_DISCONNECT; the delegate hears nothing more
    // and the channels finish with "Canceled". A second call does nothing.
    void disconnect(std::uint32_t reason, const std::string& description);

private:
    struct received_request_t {
        bool answered = false;
        bool want_reply = false;
        bool success = false;
        std::string data;
    };
    struct pending_open_t {
        open_handler_t handler;
        local_channel_id_t id;
        channel_params_t local;
    };

    void on_packet(const unsigned char* payload, std::size_t n) override;
    void on_error(const boost::system::error_code& error) override;
    void send_packet(std::string payload) override;

    void dispatch(std::uint8_t message, boost::asio::const_buffer in);
    void handle_global_request(boost::asio::const_buffer in);
    void global_request_handled(const std::shared_ptr<received_request_t>& entry, bool success, std::string data);
    void handle_request_success(boost::asio::const_buffer in);
    void handle_request_failure(boost::asio::const_buffer in);
    void handle_channel_open(boost::asio::const_buffer in);
    std::unique_ptr<channel_descriptor_t> answer_channel_open(std::uint32_t remote_id, channel_params_t remote,
                                                              std::uint32_t reason, const std::string& description,
                                                              const std::string& data, channel_params_t local);
    void handle_channel_open_confirmation(boost::asio::const_buffer in);
    void handle_channel_open_failure(boost::asio::const_buffer in);
    pending_open_t take_pending_open(std::uint32_t local_id);
    void check_alive();
    void end(const boost::system::error_code& error);

    boost::asio::io_context& loop_;
    delegate_t* delegate_;
    std::unique_ptr<transport::transport_layer_t> transport_;
    std::deque<std::shared_ptr<received_request_t>> received_requests_;
    std::deque<reply_handler_t> reply_handlers_;
    local_channel_ids_t ids_;
    std::map<std::uint32_t, pending_open_t> pending_opens_;
    channels_map_t channels_;
    std::chrono::steady_clock::time_point last_received_ = std::chrono::steady_clock::now();
    std::chrono::milliseconds alive_interval_{0};
    unsigned alive_count_max_ = 0;
    // Keepalive requests sent since the server was last heard.
    unsigned unanswered_ = 0;
    std::unique_ptr<io::timer_impl_t> alive_timer_;
};

} // namespace ox::ssh::connection
