#pragma once

#include <boost/asio/io_context.hpp>

#include "ctl/peer_link.h"

// The explicit connection of the scan commands: a socket on `io` connected to
// the daemon's public socket. On failure logs the error with the socket path
// and "Cannot connect to VadodoR public socket", then throws the bare
// ox::ErrorCode of the failure (23 for a missing socket file).
oc_local_socket_t oc_connect_public_socket(boost::asio::io_context& io);
