/*
 * Accepts clients on the public socket: each accepted socket and its peer go to a new
 * cf_public_connection_t built on the server's inventory and started at once.
 */
#include "vadodor/public_server.h"

#include "common/log.h"
#include "vadodor/public_connection.h"

cf_public_server_t::~cf_public_server_t()
{
    if (cf_log_t::level_ <= cf_log_t::Debug)
        cf_log(cf_log_t::Debug, name() + ": destroyed");
}

void cf_public_server_t::new_connection(std::shared_ptr<socket_t> socket, peer_ptr peer)
{
    std::make_shared<cf_public_connection_t>(inventory())->start(std::move(socket), std::move(peer));
}
