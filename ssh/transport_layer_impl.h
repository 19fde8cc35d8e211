#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/io_context.hpp>

#include "ssh/kex.h"
#include "ssh/safe_callback_factory.h"
#include "ssh/timer.h"
#include "ssh/transport.h"
#include "ssh/transport_layer.h"

namespace ox::ssh::transport {

// When a new key exchange starts by itself after the last one completed.
struct rekey_limits_t {
    std::int64_t interval_ms = 3600000;
    std::uint32_t bytes_sent = 1000000000;
};

// Routes received payloads to itself (DISCONNECT, IGNORE, DEBUG), to the key
// exchange (20 to 49) or to the delegate; keeps one packet pending for whoever
// has not asked yet; holds service packets back during a key exchange; turns
// every failure into one SSH_MSG_DISCONNECT and one on_error.
class transport_layer_impl_t : public transport_layer_t,
                               public kex_t::delegate_t,
                               public transport_t::delegate_t,
                               public util::safe_callback_factory_t {
public:
    // Asks the transport for the first packet and starts the first key exchange.
    transport_layer_impl_t(boost::asio::io_context& loop, transport_layer_t::delegate_t* delegate,
                           std::unique_ptr<transport_t> transport, std::unique_ptr<kex_t> kex,
                           std::unique_ptr<io::timer_t> timer, rekey_limits_t limits = {});
    // Says goodbye with SSH_DISCONNECT_BY_APPLICATION while the connection is up.
    ~transport_layer_impl_t() override;

    void set_delegate(transport_layer_t::delegate_t* delegate) override { delegate_ = delegate; }
    const std::string& session_id() const override { return kex_->session_id(); }
    void send(std::string payload) override;
    void request_packet() override;
    void set_message_filter(message_filter_t filter) override;
    void set_algo_factory(std::unique_ptr<algo_factory_t> factory) override;
    void disconnect(std::uint32_t reason, const std::string& description) override;

private:
    void on_packet(const unsigned char* payload, std::size_t n) override;
    void on_error(const boost::system::error_code& error) override;
    void on_send_limit_reached() override;
    void kex_done(newkeys_t keys, std::string exchange_hash) override;
    void kex_failed(const boost::system::error_code& error) override;
    void send_kex_packet(std::string payload) override;
    void request_kex_packet() override;

    void route(boost::asio::const_buffer payload);
    void route_to_kex(boost::asio::const_buffer payload);
    void route_to_service(boost::asio::const_buffer payload);
    void handle_own_message(boost::asio::const_buffer payload);
    void handle_disconnect(boost::asio::const_buffer payload);
    void deliver_pending_later();
    void receive_next();
    void start_active_kex();
    void fail(const boost::system::error_code& error);

    boost::asio::io_context& loop_;
    transport_layer_t::delegate_t* delegate_;
    message_filter_t filter_ = no_filter;
    bool kex_wants_packet_ = false;
    bool service_wants_packet_ = false;
    std::optional<boost::asio::const_buffer> pending_;
    std::unique_ptr<transport_t> transport_;
    std::unique_ptr<kex_t> kex_;
    std::unique_ptr<io::timer_t> timer_;
    rekey_limits_t limits_;
    bool kex_in_progress_ = false;
    std::deque<std::string> queued_;
};

} // namespace ox::ssh::transport
