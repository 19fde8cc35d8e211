#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/system/error_code.hpp>

#include "ssh/channel.h"
#include "ssh/channel_params.h"
#include "ssh/local_channel_ids.h"

namespace ox::ssh::connection {

// The open channels of one connection by local number: the handlers of the
// received channel messages (93 to 100) and the sending of the messages the
// channels build. Every handler gets the payload after the message number
// and throws exception_t for a malformed message or an unknown channel.
class channels_map_t {
public:
    class delegate_t {
    public:
        virtual ~delegate_t() = default;
        virtual void send_packet(std::string payload) = 0;
    };

    channels_map_t(boost::asio::io_context& loop, delegate_t* delegate);
    ~channels_map_t();
    channels_map_t(const channels_map_t&) = delete;
    channels_map_t& operator=(const channels_map_t&) = delete;

    // The descriptor of a new open channel, for the channel's user.
    std::unique_ptr<channel_descriptor_t> open_channel(local_channel_id_t id, std::uint32_t remote_id,
                                                       channel_params_t local, channel_params_t remote);

    void handle_window_adjust(boost::asio::const_buffer in);
    void handle_data(boost::asio::const_buffer in);
    void handle_extended_data(boost::asio::const_buffer in);
    void handle_eof(boost::asio::const_buffer in);
    void handle_close(boost::asio::const_buffer in);
    void handle_request(boost::asio::const_buffer in);
    void handle_success(boost::asio::const_buffer in);
    void handle_failure(boost::asio::const_buffer in);

    // The connection's end: every attached channel finishes with `error`,
    // every number goes back, nothing is sent.
    void close_all(const boost::system::error_code& error);
    void send_close(std::uint32_t remote_id);
    void send(std::string payload);

private:
    class open_channel_t;

    // The channel of `local_id`; throws channel_not_found.
    open_channel_t& find(std::uint32_t local_id);

    boost::asio::io_context& loop_;
    delegate_t* delegate_;
    std::map<std::uint32_t, std::unique_ptr<open_channel_t>> channels_;
};

} // namespace ox::ssh::connection
