/*
 * Relays TCP connections from a loopback port that the system picks to a fixed loopback server
 * port, one connection at a time, on a background thread. The constructor binds port 0, reads the
 * assigned port into port_, makes the stop pipe and starts serve(). serve() accepts a client,
 * connects to the server and hands both sockets to relay(), which copies bytes each way until a
 * side closes or the stop pipe becomes readable. While dropping_ is set, the server's bytes are
 * read but never reach the client. The destructor wakes the thread through the pipe and joins it
 * before closing the descriptors it polls.
 */
#include "tcp_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>

namespace {

[[noreturn]] void fail(const std::string& what)
{
    // errno is read at the throw, so this must be called straight after the failing call.
    throw std::system_error(errno, std::generic_category(), what);
}

sockaddr_in loopback(unsigned short port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// Writes all of it unless the peer has gone.
void write_all(int fd, const char* data, std::size_t n)
{
    while (n > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that
        // would end the test process.
        const ssize_t written = ::send(fd, data, n, MSG_NOSIGNAL);
        if (written <= 0)
            return;
        data += written;
        n -= static_cast<std::size_t>(written);
    }
}

} // namespace

tcp_proxy_t::tcp_proxy_t(unsigned short server_port) : server_port_(server_port)
{
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0)
        fail("socket");
    // Port 0 lets the kernel choose a free port, which getsockname reads back.
    sockaddr_in address = loopback(0);
    socklen_t size = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener_, 4) != 0
        || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        fail("listen");
    port_ = ntohs(address.sin_port);
    if (::pipe2(stop_, O_CLOEXEC) != 0)
        fail("pipe2");
    thread_ = std::thread([this] { serve(); });
}

tcp_proxy_t::~tcp_proxy_t()
{
    ::close(stop_[1]);
    // Closing the write end makes the read end report end of file, which wakes either poll; the
    // join must come before the other descriptors are closed.
    thread_.join();
    ::close(stop_[0]);
    ::close(listener_);
}

void tcp_proxy_t::serve()
{
    for (;;) {
        pollfd waits[] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        // The stop check comes before accept, so a pending client is not served once stopping has
        // begun.
        if (::poll(waits, 2, -1) < 0 || waits[1].revents != 0)
            return;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in address = loopback(server_port_);
        // When the connect fails, the client is closed at once and nothing is relayed.
        if (server >= 0 && ::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            relay(client, server);
        ::close(server);
        ::close(client);
    }
}

void tcp_proxy_t::relay(int client, int server)
{
    char buffer[65536];
    for (;;) {
        pollfd waits[] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        if (::poll(waits, 3, -1) < 0 || waits[2].revents != 0)
            return;
        if (waits[0].revents != 0) {
            const ssize_t n = ::read(client, buffer, sizeof buffer);
            // End of file or an error from either side ends the whole relay, so a half-close is
            // not passed on.
            if (n <= 0)
                return;
            write_all(server, buffer, static_cast<std::size_t>(n));
        }
        if (waits[1].revents != 0) {
            const ssize_t n = ::read(server, buffer, sizeof buffer);
            if (n <= 0)
                return;
            // The server's bytes are still read while dropping, so the server is never held back.
            if (!dropping_)
                write_all(client, buffer, static_cast<std::size_t>(n));
        }
    }
}
