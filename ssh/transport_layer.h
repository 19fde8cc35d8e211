#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/buffer.hpp>
#include <boost/system/error_code.hpp>

namespace ox::ssh::transport {

class algo_factory_t;

// The SSH transport as the services see it: service payloads in and out, one
// packet per request, key exchanges and their rekeying done underneath.
class transport_layer_t {
public:
    // The one object that currently uses the connection.
    class delegate_t {
    public:
        virtual ~delegate_t() = default;
        // One service payload, message number first, in answer to one request_packet.
        virtual void on_packet(const unsigned char* payload, std::size_t n) = 0;
        // After every completed key exchange.
        virtual void on_kex_complete() {}
        // The connection has ended (SSH_MSG_DISCONNECT sent or received, I/O failure).
        virtual void on_error(const boost::system::error_code& error) = 0;
    };

    enum message_treatment_t { pass = 0, drop = 1 };
    // Sees every received payload before it is routed; `drop` discards it.
    using message_filter_t = std::function<message_treatment_t(boost::asio::const_buffer)>;
    static const message_filter_t no_filter;

    virtual ~transport_layer_t() = default;
    virtual void set_delegate(delegate_t* delegate) = 0;
    // The exchange hash of the first key exchange.
    virtual const std::string& session_id() const = 0;
    // Sends one service payload; held back while a key exchange runs.
    virtual void send(std::string payload) = 0;
    // One on_packet answers one request, never from inside this call.
    virtual void request_packet() = 0;
    virtual void set_message_filter(message_filter_t filter) = 0;
    virtual void set_algo_factory(std::unique_ptr<algo_factory_t> factory) = 0;
    // Sends SSH_MSG_DISCONNECT and closes the connection; the delegate is not told.
    virtual void disconnect(std::uint32_t reason, const std::string& description) = 0;
};

} // namespace ox::ssh::transport
