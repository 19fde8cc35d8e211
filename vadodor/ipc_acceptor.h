#pragma once
// A listening Unix-domain socket bound to a path, moved when the configured
// path changes. Each accepted client goes to the subclass, which makes its
// connection; the server keeps no list of them, only their count per user.

#include <sys/types.h>

#include <memory>
#include <string>

#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/signals2/connection.hpp>

#include "vadodor/client_peers.h"
#include "vadodor/repeat_log.h"

class cf_inventory_t;

class cf_ipc_acceptor_t {
public:
    using socket_t = boost::asio::local::stream_protocol::socket;
    using peer_ptr = std::unique_ptr<cf_client_peers_t::peer_t>;

    explicit cf_ipc_acceptor_t(cf_inventory_t& inventory);
    virtual ~cf_ipc_acceptor_t();

    cf_ipc_acceptor_t(const cf_ipc_acceptor_t&) = delete;
    cf_ipc_acceptor_t& operator=(const cf_ipc_acceptor_t&) = delete;

    // Listens on `path`, moves there from the current path, or stops listening
    // for an empty path; nothing happens when the path is the current one.
    // Throws cf_proto_exception_t "<name>: <reason>: <path>" on failure, among
    // them EADDRINUSE when a running process serves a socket at `path`; the
    // process's file-creation mask is the same afterwards. The server must be
    // shared already.
    void listen(const std::string& path);
    // The path listened on; empty when not listening.
    std::string path() const;

protected:
    cf_inventory_t& inventory() const { return inventory_; }

private:
    using acceptor_t = boost::asio::local::stream_protocol::acceptor;

    virtual std::shared_ptr<cf_ipc_acceptor_t> self() = 0;
    // The mode of the socket file, given to it as it is bound: a mode set
    // afterwards by path could land on whatever another process put there.
    virtual mode_t socket_mode() const = 0;
    // Makes a connection for the accepted socket of `peer` and starts it.
    virtual void new_connection(std::shared_ptr<socket_t> socket, peer_ptr peer) = 0;
    virtual std::string name() const = 0;

    void open(const std::string& path);
    void close();
    void async_accept();
    // The completion of an accept on `acceptor` into `socket`; one for an
    // acceptor that is no longer the current one is dropped.
    void handle_accept(const boost::system::error_code& error, const std::shared_ptr<acceptor_t>& acceptor,
                       std::shared_ptr<socket_t> socket);
    void admit(std::shared_ptr<socket_t> socket);
    void retry_accept_later(const boost::system::error_code& error);

    cf_inventory_t& inventory_;
    std::shared_ptr<acceptor_t> acceptor_;
    boost::asio::steady_timer retry_timer_;
    std::shared_ptr<cf_client_peers_t> peers_;
    cf_repeat_log_t accept_failures_;
    boost::signals2::scoped_connection shutdown_connection_;
};
