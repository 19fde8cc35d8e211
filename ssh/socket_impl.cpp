/*
 * Adapts an owned Boost.Asio TCP socket to socket_t by forwarding reads and gather writes with
 * their handlers. close() reports a failed close by throwing, while the destructor closes a
 * still-open socket and ignores any error.
 */
#include "ssh/socket_impl.h"

#include <utility>

#include <boost/system/system_error.hpp>

namespace ox::ssh::io {

socket_impl_t::socket_impl_t(std::unique_ptr<boost::asio::ip::tcp::socket> socket) : socket_(std::move(socket))
{
}

socket_impl_t::~socket_impl_t()
{
    boost::system::error_code ignored;
    if (socket_->is_open())
        socket_->close(ignored);
}

void socket_impl_t::async_read_some(boost::asio::mutable_buffer buffer, handler_t handler)
{
    socket_->async_read_some(buffer, std::move(handler));
}

void socket_impl_t::async_write_some(const std::vector<boost::asio::const_buffer>& buffers, handler_t handler)
{
    socket_->async_write_some(buffers, std::move(handler));
}

void socket_impl_t::close()
{
    // An already closed socket returns quietly, so a second close() does nothing.
    if (!socket_->is_open())
        return;
    boost::system::error_code error;
    socket_->close(error);
    if (error)
        throw boost::system::system_error(error, "close");
}

} // namespace ox::ssh::io
