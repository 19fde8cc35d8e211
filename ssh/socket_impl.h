#pragma once

#include <memory>

#include <boost/asio/ip/tcp.hpp>

#include "ssh/socket.h"

namespace ox::ssh::io {

// A connected TCP socket; closed when this object goes, if still open.
class socket_impl_t : public socket_t {
public:
    explicit socket_impl_t(std::unique_ptr<boost::asio::ip::tcp::socket> socket);
    ~socket_impl_t() override;

    void async_read_some(boost::asio::mutable_buffer buffer, handler_t handler) override;
    void async_write_some(const std::vector<boost::asio::const_buffer>& buffers, handler_t handler) override;
    // Throws boost::system::system_error with the context "close".
    void close() override;

private:
    std::unique_ptr<boost::asio::ip::tcp::socket> socket_;
};

} // namespace ox::ssh::io
