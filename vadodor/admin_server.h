#pragma once
// The admin socket: only the daemon's own user may connect (the file keeps
// the mode 0700 it is bound with); every client becomes an admin connection.

#include <memory>

#include "vadodor/ipc_acceptor.h"

class cf_admin_server_t : public cf_ipc_acceptor_t,
                          public std::enable_shared_from_this<cf_admin_server_t> {
public:
    explicit cf_admin_server_t(cf_inventory_t& inventory) : cf_ipc_acceptor_t(inventory) {}
    ~cf_admin_server_t() override;

private:
    std::shared_ptr<cf_ipc_acceptor_t> self() override { return shared_from_this(); }
    mode_t socket_mode() const override { return 0700; }
    void new_connection(std::shared_ptr<socket_t> socket, peer_ptr peer) override;
    std::string name() const override { return "Admin server"; }
};
