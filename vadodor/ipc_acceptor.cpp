#include "vadodor/ipc_acceptor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include <boost/asio/io_context.hpp>

#include "common/error.h"
#include "common/log.h"
#include "vadodor/inventory.h"

namespace {

// Pause before accepting again after a failure that any local user can cause
// (too many descriptors, a client gone before its accept, memory).
constexpr auto accept_retry_delay = std::chrono::milliseconds(100);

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

// Removes a socket file; any other kind of file, and every failure, is left
// alone, so a misconfigured path never costs the administrator a file.
void remove_socket_file(const std::string& path)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode))
        ::unlink(path.c_str());
}

// The process's file-creation mask, set for the span of one bind.
class scoped_umask_t {
public:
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
      shutdown_connection_(inventory.shutdown_signal().connect([this] { close(); }))
{
}

cf_ipc_acceptor_t::~cf_ipc_acceptor_t() = default;

std::string cf_ipc_acceptor_t::path() const
{
    if (!acceptor_ || !acceptor_->is_open())
        return {};
    boost::system::error_code error;
    auto endpoint = acceptor_->local_endpoint(error);
    check(error, "local_endpoint");
    return endpoint.path();
}

void cf_ipc_acceptor_t::listen(const std::string& path)
{
    if (path == this->path())
        return;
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
    remove_socket_file(path);
    boost::system::error_code error;
    acceptor_ = std::make_unique<boost::asio::local::stream_protocol::acceptor>(inventory_.io_service());
    {
        scoped_umask_t mask(077);
        acceptor_->open(boost::asio::local::stream_protocol(), error);
        check(error, "open");
        acceptor_->bind(path, error);
        check(error, "bind");
    }
    set_permissions(path);
    acceptor_->listen(128, error);
    check(error, "listen");
    async_accept();
}

void cf_ipc_acceptor_t::close()
{
    if (!acceptor_ || !acceptor_->is_open())
        return;
    std::string current;
    boost::system::error_code error;
    auto endpoint = acceptor_->local_endpoint(error);
    if (!error)
        current = endpoint.path();
    acceptor_->close(error);
    next_socket_.reset();
    retry_timer_.cancel();
    if (!current.empty())
        remove_socket_file(current);
}

void cf_ipc_acceptor_t::async_accept()
{
    next_socket_ = std::make_shared<socket_t>(inventory_.io_service());
    acceptor_->async_accept(*next_socket_, [self = self()](const boost::system::error_code& error) {
        self->handle_accept(error);
    });
}

void cf_ipc_acceptor_t::handle_accept(const boost::system::error_code& error)
{
    if (!acceptor_ || !acceptor_->is_open())
        return;
    if (error) {
        if (cf_log_t::level_ <= cf_log_t::Debug)
            cf_log(cf_log_t::Debug, name() + ": " + error.message());
        if (error == boost::asio::error::operation_aborted)
            return;
        if (is_transient_accept_error(error))
            return retry_accept_later();
        if (error != boost::asio::error::invalid_argument)
            throw boost::system::system_error(error, name() + ": accept");
    } else {
        new_connection(std::move(next_socket_));
    }
    async_accept();
}

void cf_ipc_acceptor_t::retry_accept_later()
{
    if (cf_log_t::level_ <= cf_log_t::Warning)
        cf_log(cf_log_t::Warning, name() + ": accept failed, retrying");
    retry_timer_.expires_after(accept_retry_delay);
    retry_timer_.async_wait([self = self()](const boost::system::error_code& error) {
        if (!error && self->acceptor_ && self->acceptor_->is_open())
            self->async_accept();
    });
}
