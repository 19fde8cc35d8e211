#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/system/error_code.hpp>

namespace ox::ssh::io {

// A connected stream socket as the SSH layers use it. A read or a write may
// move fewer bytes than offered; the callback says how many.
class socket_t {
public:
    using handler_t = std::function<void(const boost::system::error_code&, std::size_t)>;

    virtual ~socket_t() = default;
    virtual void async_read_some(boost::asio::mutable_buffer buffer, handler_t handler) = 0;
    // One gather write of the ranges in order.
    virtual void async_write_some(const std::vector<boost::asio::const_buffer>& buffers, handler_t handler) = 0;
    virtual void close() = 0;
};

} // namespace ox::ssh::io
