#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace ox::ssh::test {

// Two ends of one real TCP connection on the loopback address.
struct loopback_t {
    std::unique_ptr<boost::asio::ip::tcp::socket> client;
    boost::asio::ip::tcp::socket server;

    explicit loopback_t(boost::asio::io_context& loop)
        : client(std::make_unique<boost::asio::ip::tcp::socket>(loop)), server(loop)
    {
        boost::asio::ip::tcp::acceptor acceptor(loop, {boost::asio::ip::address_v4::loopback(), 0});
        client->connect(acceptor.local_endpoint());
        acceptor.accept(server);
    }
};

// Runs `loop` until `done` holds; throws after `limit` so that a fault shows
// as a failure, not a hang.
inline void run_until(boost::asio::io_context& loop, const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    loop.restart();
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("timed out waiting on the event loop");
        loop.run_one_for(std::chrono::milliseconds(10));
        if (loop.stopped())
            loop.restart();
    }
}

inline std::string bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s += static_cast<char>(v);
    return s;
}

} // namespace ox::ssh::test
