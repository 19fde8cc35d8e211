#pragma once

#include <functional>
#include <memory>
#include <string>

#include <boost/system/error_code.hpp>

#include "ssh/buffered_io.h"

namespace ox::ssh::transport {

// The exchange of identification strings (RFC 4253 section 4.2), always as
// the client: sends "SSH-2.0-TSSH_11.0" and reads the server's line, skipping
// the lines before it that do not start with "SSH-". Only the line is
// consumed; what follows it stays for the packet protocol.
class version_exchange_t : public io::buffered_io_t::delegate_t {
public:
    // (error, local, remote): success with both lines without CR LF, an I/O
    // error, or SSH protocol_error for a line that is too long or unacceptable.
    using handler_t = std::function<void(const boost::system::error_code&, const std::string&, const std::string&)>;

    static const std::string client_version;

    // Stops the I/O object when the outcome has not been delivered yet.
    ~version_exchange_t() override;

    // Becomes the delegate of `io`; `handler` is called once, from the event loop.
    void start(std::shared_ptr<io::buffered_io_t> io, handler_t handler);

    // Whether a server identification line (without CR LF) names protocol 2.0 or 1.99.
    static bool acceptable(const std::string& line);

private:
    void on_receive(unsigned char*, std::size_t) override {}
    void on_receive_until(bool found, unsigned char* data, std::size_t n) override;
    void on_error(const boost::system::error_code& error) override;
    void finish(const boost::system::error_code& error, const std::string& remote);

    std::shared_ptr<io::buffered_io_t> io_;
    handler_t handler_;
};

} // namespace ox::ssh::transport
