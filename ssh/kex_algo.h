#pragma once

#include <string>

#include <boost/asio/buffer.hpp>
#include <boost/system/error_code.hpp>

namespace ox::ssh::transport {

// One key-exchange method for one exchange (Diffie-Hellman), created by the
// algorithm factory from the negotiated names.
class kex_algo_t {
public:
    // What the method needs of the key exchange that runs it.
    class delegate_t {
    public:
        virtual const std::string& client_version() const = 0;
        virtual const std::string& server_version() const = 0;
        virtual const std::string& client_kexinit() const = 0;
        virtual const std::string& server_kexinit() const = 0;
        virtual void send_kex_packet(std::string payload) = 0;
        // One request, one packet through handle_packet.
        virtual void request_kex_packet() = 0;
        // K as an RFC 4251 mpint (length prefix included) and the exchange hash H.
        virtual void kex_algo_done(std::string k, std::string h) = 0;
        virtual void kex_algo_failed(const boost::system::error_code& error) = 0;

    protected:
        ~delegate_t() = default;
    };

    virtual ~kex_algo_t() = default;
    virtual void start(delegate_t& delegate) = 0;
    virtual void handle_packet(boost::asio::const_buffer payload) = 0;
    // The method's digest of `data`.
    virtual std::string hash(const std::string& data) = 0;
};

} // namespace ox::ssh::transport
