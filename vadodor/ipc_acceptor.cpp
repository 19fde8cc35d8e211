/*
 * Binds a Unix-domain stream socket at a path, and on each call to listen with a new path closes
 * the old one and opens the new one, or only closes it for an empty path. open refuses a path that
 * a live process answers on, removes a stale file, binds under a temporary umask and starts the
 * accept loop. Each accept completion carries the acceptor it was started on, so completions from
 * a closed or replaced acceptor are dropped. Accepted sockets pass through peers_, which may
 * refuse them, before reaching the subclass's new_connection. Transient accept failures pause the
 * loop on retry_timer_, and the shutdown signal closes the acceptor.
 */
#include "vadodor/ipc_acceptor.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <boost/asio/io_context.hpp>

#include "common/error.h"
#include "common/log.h"
#include "vadodor/inventory.h"
#include "vadodor/socket_file.h"

namespace {

// Pause before accepting again after a failure that any local user can cause
// (too many descriptors, a client gone before its accept, memory).
constexpr auto accept_retry_delay = std::chrono::milliseconds(100);

// Only system-category codes match; the listed errno values come from descriptor or memory
// exhaustion, interruption or a client leaving before its accept, and they lead to a delayed retry
// instead of a throw.
bool is_transient_accept_error(const boost::system::error_code& error)
{
    if (error.category() != boost::system::system_category())
        return false;
    switch (error.value()) {
    case EMFILE: case ENFILE: case ENOBUFS: case ENOMEM:
    case ECONNABORTED: case EPROTO: case EINTR:
        return true;
    default:
        return false;
    }
}

// True when a process accepts connections on the socket file at `path` (or
// would, were its backlog not full): a daemon that still runs, whose socket
// must not be taken from it. A file that nobody serves is left by a daemon
// that was killed.
bool is_served(const std::string& path)
{
    sockaddr_un address {};
    // The path must fit in sun_path with room for the terminating zero that the zero-initialized
    // address supplies; a longer path or a file that is not a socket counts as unserved.
    if (!cf_is_socket_file(path) || path.size() >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return false;
    // A nonblocking connect to a listener with a full backlog fails with EAGAIN, which still
    // proves a listener; any other failure means nobody listens there.
    const bool answered =
        ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 || errno == EAGAIN;
    ::close(probe);
    return answered;
}

// A descriptor that no program we start may inherit.
void set_close_on_exec(int fd, const char* what)
{
    if (::fcntl(fd, F_SETFD, FD_CLOEXEC) < 0)
        throw boost::system::system_error(errno, boost::system::system_category(), what);
}

// The process's file-creation mask, set for the span of one bind.
class scoped_umask_t {
public:
    // umask returns the old mask, and the destructor restores it, also when a check inside the
    // bind block throws.
    explicit scoped_umask_t(mode_t mask) : previous_(::umask(mask)) {}
    ~scoped_umask_t() { ::umask(previous_); }
    scoped_umask_t(const scoped_umask_t&) = delete;
    scoped_umask_t& operator=(const scoped_umask_t&) = delete;

private:
    mode_t previous_;
};

void check(const boost::system::error_code& error, const char* what)
{
    if (error)
        throw boost::system::system_error(error, what);
}

} // namespace

cf_ipc_acceptor_t::cf_ipc_acceptor_t(cf_inventory_t& inventory)
    : inventory_(inventory),
      retry_timer_(inventory.io_service()),
      accept_failures_(inventory.io_service(), inventory.shutdown_signal()),
      shutdown_connection_(inventory.shutdown_signal().connect([this] { close(); }))
{
}

cf_ipc_acceptor_t::~cf_ipc_acceptor_t() = default;

std::string cf_ipc_acceptor_t::path() const
{
    // No acceptor, or a closed one, gives an empty path, which listen takes as not listening.
    if (!acceptor_ || !acceptor_->is_open())
        return {};
    boost::system::error_code error;
    auto endpoint = acceptor_->local_endpoint(error);
    check(error, "local_endpoint");
    return endpoint.path();
}

void cf_ipc_acceptor_t::listen(const std::string& path)
{
    // A repeated path leaves the running acceptor and its connections alone; an empty path while
    // not listening also returns here, without the disabled line.
    if (path == this->path())
        return;
    // The old acceptor is closed before the new one opens, so a failed open leaves nothing
    // listening.
    close();
    if (path.empty()) {
        if (cf_log_t::level_ <= cf_log_t::Info)
            cf_log(cf_log_t::Info, name() + " disabled");
        return;
    }
    try {
        open(path);
    } catch (const std::exception& error) {
        throw cf_proto_exception_t(cf_proto_code_of(&error),
                                   name() + ": " + cf_what(error) + ": " + path);
    }
    if (cf_log_t::level_ <= cf_log_t::Info)
        cf_log(cf_log_t::Info, name() + " at " + path);
}

void cf_ipc_acceptor_t::open(const std::string& path)
{
    if (is_served(path))
        throw boost::system::system_error(EADDRINUSE, boost::system::system_category(),
                                          "a running process listens there");
    // A leftover file at the path would make bind fail.
    cf_remove_socket_file(path);
    // peers_ is made once and kept when the acceptor moves to another path.
    if (!peers_)
        peers_ = std::make_shared<cf_client_peers_t>(inventory_.io_service(), inventory_.shutdown_signal(), name());
    boost::system::error_code error;
    acceptor_ = std::make_shared<acceptor_t>(inventory_.io_service());
    {
        // For a socket_mode() of 0660 the mask is 0117, so bind creates the file readable and
        // writable by owner and group only.
        scoped_umask_t mask(~socket_mode() & 0777);
        acceptor_->open(boost::asio::local::stream_protocol(), error);
        check(error, "open");
        set_close_on_exec(acceptor_->native_handle(), "fcntl");
        acceptor_->bind(path, error);
        check(error, "bind");
    }
    // 128 is the backlog of pending connections.
    acceptor_->listen(128, error);
    check(error, "listen");
    async_accept();
}

void cf_ipc_acceptor_t::close()
{
    // Both flushes run before the early return, so they happen even when nothing is open.
    accept_failures_.flush();
    if (peers_)
        peers_->flush();
    if (!acceptor_ || !acceptor_->is_open())
        return;
    std::string current;
    boost::system::error_code error;
    // The path is read before closing, since the socket file is removed only after the close.
    auto endpoint = acceptor_->local_endpoint(error);
    if (!error)
        current = endpoint.path();
    acceptor_->close(error);
    // Resetting makes every pending completion see acceptor != acceptor_ and drop out.
    acceptor_.reset();
    retry_timer_.cancel();
    if (!current.empty())
        cf_remove_socket_file(current);
}

void cf_ipc_acceptor_t::async_accept()
{
    // The completion holds the acceptor and the socket: both must outlive the
    // accept, also when a move to another path has dropped them here.
    auto socket = std::make_shared<socket_t>(inventory_.io_service());
    acceptor_->async_accept(*socket,
                            [self = self(), acceptor = acceptor_, socket](const boost::system::error_code& error) {
                                self->handle_accept(error, acceptor, socket);
                            });
}

void cf_ipc_acceptor_t::handle_accept(const boost::system::error_code& error,
                                      const std::shared_ptr<acceptor_t>& acceptor, std::shared_ptr<socket_t> socket)
{
    // A completion for an old acceptor ends here, and its socket is released with the last
    // shared_ptr.
    if (acceptor != acceptor_ || !acceptor->is_open())
        return;
    if (error) {
        // What any local user can cause is logged collapsed, and only there.
        if (is_transient_accept_error(error))
            return retry_accept_later(error);
        if (cf_log_t::level_ <= cf_log_t::Debug)
            cf_log(cf_log_t::Debug, name() + ": " + error.message());
        // close cancels the pending accept with operation_aborted; the loop ends without
        // re-arming.
        if (error == boost::asio::error::operation_aborted)
            return;
        // invalid_argument is logged at Debug only and the loop re-armed; any other error escapes
        // the handler.
        if (error != boost::asio::error::invalid_argument)
            throw boost::system::system_error(error, name() + ": accept");
    } else {
        accept_failures_.flush();
        admit(std::move(socket));
    }
    async_accept();
}

void cf_ipc_acceptor_t::admit(std::shared_ptr<socket_t> socket)
{
    // A null peer means peers_ refused the client, whose socket is then closed.
    peer_ptr peer = peers_->admit(socket->native_handle());
    boost::system::error_code ignored;
    if (!peer || ::fcntl(socket->native_handle(), F_SETFD, FD_CLOEXEC) < 0) {
        socket->close(ignored);
        return;
    }
    new_connection(std::move(socket), std::move(peer));
}

void cf_ipc_acceptor_t::retry_accept_later(const boost::system::error_code& error)
{
    accept_failures_.log(cf_log_t::Warning, name() + ": accept failed: " + error.message(),
                         name() + ": accept failed, retrying: " + error.message());
    // The loop is not re-armed until the timer fires 100 ms later.
    retry_timer_.expires_after(accept_retry_delay);
    retry_timer_.async_wait([self = self(), acceptor = acceptor_](const boost::system::error_code& error) {
        // The check stops a retry after a cancel, a close or a move to another acceptor.
        if (!error && acceptor == self->acceptor_ && acceptor->is_open())
            self->async_accept();
    });
}
