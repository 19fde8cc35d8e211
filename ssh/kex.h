#pragma once

#include <memory>
#include <string>

#include <boost/asio/buffer.hpp>
#include <boost/system/error_code.hpp>

#include "ssh/newkeys.h"

namespace ox::ssh::transport {

class algo_factory_t;

// The key exchange of one connection as the transport layer drives it
// (RFC 4253 section 7): negotiation, the method, the keys, NEWKEYS.
class kex_t {
public:
    // Implemented by the transport layer.
    class delegate_t {
    public:
        virtual ~delegate_t() = default;
        // Takes the new algorithms into use for both directions.
        virtual void kex_done(newkeys_t keys, std::string exchange_hash) = 0;
        // Ends the connection (SSH_DISCONNECT_KEY_EXCHANGE_FAILED).
        virtual void kex_failed(const boost::system::error_code& error) = 0;
        // Sends at once, also while an exchange runs.
        virtual void send_kex_packet(std::string payload) = 0;
        // One request, one packet of the key-exchange range through handle_packet.
        virtual void request_kex_packet() = 0;
    };

    virtual ~kex_t() = default;
    // Sends the own KEXINIT and waits for the server's.
    virtual void start_active(delegate_t& delegate) = 0;
    // Sends the own KEXINIT and takes `kexinit` as the server's.
    virtual void start_passive(delegate_t& delegate, boost::asio::const_buffer kexinit) = 0;
    virtual void handle_packet(boost::asio::const_buffer payload) = 0;
    // Used now, or from the end of the exchange that runs.
    virtual void set_algo_factory(std::unique_ptr<algo_factory_t> factory) = 0;
    // The exchange hash of the first exchange; valid once it has completed.
    virtual const std::string& session_id() const = 0;
};

} // namespace ox::ssh::transport
