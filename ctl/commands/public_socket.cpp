/*
 * Looks up the daemon's public socket path and connects to it. A failed lookup goes through the
 * same failure path and text as a failed connection.
 */
#include "ctl/commands/public_socket.h"

#include "ctl/env_defaults.h"

namespace {

const std::string failure_text = "Cannot connect to VadodoR public socket";

} // namespace

oc_local_socket_t oc_connect_public_socket(boost::asio::io_context& io)
{
    std::string path;
    try {
        path = oc_env_defaults_t().public_socket();
    } catch (const std::exception& failure) {
        // The path is still empty here, because the lookup threw.
        oc_fail_connect(failure, path, failure_text);
    }
    return oc_connect_explicit(io, "VadodoR public", path, failure_text);
}
