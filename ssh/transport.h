#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <boost/system/error_code.hpp>

#include "ssh/newkeys.h"

namespace ox::ssh::transport {

// The SSH binary packet protocol of one connection (RFC 4253 section 6).
class transport_t {
public:
    class delegate_t {
    public:
        virtual ~delegate_t() = default;
        // One received payload, message number first; valid until the next receive().
        virtual void on_packet(const unsigned char* payload, std::size_t n) = 0;
        // A framing error, a MAC mismatch or an I/O error; the connection is unusable.
        virtual void on_error(const boost::system::error_code& error) = 0;
        // The bytes sent have reached the limit of set_send_limit.
        virtual void on_send_limit_reached() = 0;
    };

    virtual ~transport_t() = default;
    virtual void set_delegate(delegate_t* delegate) = 0;
    // Sends one payload as one packet; a payload above 32768 bytes throws
    // std::length_error "SSH packet payload is too big".
    virtual void send(const std::string& payload) = 0;
    // Asks for the next packet: one on_packet or one on_error follows.
    virtual void receive() = 0;
    // Takes the six algorithm objects into use for both directions.
    virtual void set_new_keys(newkeys_t keys) = 0;
    // Bytes that may still be sent before on_send_limit_reached; 0 is no limit.
    virtual void set_send_limit(std::uint32_t bytes) = 0;
    // Flushes queued output and closes the connection.
    virtual void stop() = 0;
};

} // namespace ox::ssh::transport
