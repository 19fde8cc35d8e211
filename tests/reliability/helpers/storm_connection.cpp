/*
 * Wraps one client Unix socket. The constructor connects while blocking, then switches to
 * non-blocking. write pushes bytes with send until all go out, and reports a peer close or a
 * passed deadline as a result rather than throwing. drain and answered read or poll without
 * blocking, and the destructor closes the socket.
 */
#include "storm_connection.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

storm_connection_t::storm_connection_t(const std::string& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The zeroed address supplies sun_path's terminating zero, so a path filling all of sun_path
    // is refused.
    if (path.size() >= sizeof address.sun_path)
        throw std::runtime_error("storm connection: path too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size());
    // A blocking connect waits while the daemon's backlog is full.
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0 ||
        ::fcntl(fd_, F_SETFL, O_NONBLOCK) < 0) {
        // The reason is taken before close, which may change errno.
        const std::string reason = std::strerror(errno);
        if (fd_ >= 0)
            ::close(fd_);
        throw std::runtime_error("storm connection: connect: " + reason + ": " + path);
    }
}

storm_connection_t::~storm_connection_t()
{
    ::close(fd_);
}

storm_connection_t::written_t storm_connection_t::write(const std::string& bytes, std::chrono::milliseconds limit,
                                                        answers_t answers)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (std::size_t done = 0; done < bytes.size();) {
        // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE
        // in the test.
        const ssize_t written = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
            continue;
        }
        if (errno == EPIPE || errno == ECONNRESET)
            return written_t::peer_closed;
        // EAGAIN means the send buffer is full and EINTR means retry; any other error throws.
        if (errno != EAGAIN && errno != EINTR)
            throw std::runtime_error(std::string("storm connection: send: ") + std::strerror(errno));
        using std::chrono::milliseconds;
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
        // The deadline is checked only when send could not proceed, so a write that keeps making
        // progress returns whole.
        if (left.count() <= 0)
            return written_t::timed_out;
        // Answers are read while waiting, so that a daemon that stops reading
        // until its own writes go out is not taken for a hung one.
        if (answers == answers_t::read && !drain())
            return written_t::peer_closed;
        // Waits at most 100 ms at a time, so answers are drained again between waits even if the
        // socket never becomes writable.
        pollfd ready {fd_, POLLOUT, 0};
        ::poll(&ready, 1, static_cast<int>(std::min<long>(left.count(), 100)));
    }
    return written_t::whole;
}

bool storm_connection_t::drain()
{
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
        if (got > 0)
            continue;
        // Reads until the socket is empty. EAGAIN or EINTR means still open and gives true; end of
        // stream (0) or another error gives false.
        return got < 0 && (errno == EAGAIN || errno == EINTR);
    }
}

bool storm_connection_t::answered() const
{
    pollfd ready {fd_, POLLIN, 0};
    // The timeout is zero, so this returns at once.
    return ::poll(&ready, 1, 0) > 0;
}

void storm_connection_t::shutdown_sending()
{
    ::shutdown(fd_, SHUT_WR);
}
