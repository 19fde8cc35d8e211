#pragma once
// The public socket: open to every local user (mode 0666); every client becomes
// a public connection.

#include <memory>

#include "vadodor/ipc_acceptor.h"

class cf_public_server_t : public cf_ipc_acceptor_t,
                           public std::enable_shared_from_this<cf_public_server_t> {
public:
    explicit cf_public_server_t(cf_inventory_t& inventory) : cf_ipc_acceptor_t(inventory) {}
    ~cf_public_server_t() override;

private:
    std::shared_ptr<cf_ipc_acceptor_t> self() override { return shared_from_this(); }
    mode_t socket_mode() const override { return 0666; }
    void new_connection(std::shared_ptr<socket_t> socket, peer_ptr peer) override;
    std::string name() const override { return "Public server"; }
};
