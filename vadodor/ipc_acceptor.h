#pragma once
// A listening Unix-domain socket bound to a path, moved when the configured
// path changes. Each accepted client goes to the subclass, which makes its
// connection; the server keeps no list of them.

#include <memory>
#include <string>

#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/signals2/connection.hpp>

class cf_inventory_t;

class cf_ipc_acceptor_t {
public:
    using socket_t = boost::asio::local::stream_protocol::socket;

    explicit cf_ipc_acceptor_t(cf_inventory_t& inventory);
    virtual ~cf_ipc_acceptor_t();

    cf_ipc_acceptor_t(const cf_ipc_acceptor_t&) = delete;
    cf_ipc_acceptor_t& operator=(const cf_ipc_acceptor_t&) = delete;

    // Listens on `path`, moves there from the current path, or stops listening
    // for an empty path; nothing happens when the path is the current one.
    // Throws cf_proto_exception_t "<name>: <reason>: <path>" on failure; the
    // process's file-creation mask is the same afterwards. The server must be
    // shared already.
    void listen(const std::string& path);
    // The path listened on; empty when not listening.
    std::string path() const;

protected:
    cf_inventory_t& inventory() const { return inventory_; }

private:
    virtual std::shared_ptr<cf_ipc_acceptor_t> self() = 0;
    // Adjusts the socket file after binding; throws a system error.
    virtual void set_permissions(const std::string& path) = 0;
    // Makes a connection for the accepted socket and starts it.
    virtual void new_connection(std::shared_ptr<socket_t> socket) = 0;
    virtual std::string name() const = 0;

    void open(const std::string& path);
    void close();
    void async_accept();
    void handle_accept(const boost::system::error_code& error);
    void retry_accept_later();

    cf_inventory_t& inventory_;
    std::unique_ptr<boost::asio::local::stream_protocol::acceptor> acceptor_;
    std::shared_ptr<socket_t> next_socket_;
    boost::asio::steady_timer retry_timer_;
    boost::signals2::scoped_connection shutdown_connection_;
};
