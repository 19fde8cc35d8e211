#pragma once
// How a command that can run autonomously reaches its private daemon.

#include <functional>
#include <memory>

#include <boost/asio/io_context.hpp>

#include "ctl/peer_link.h"

class oc_vadodor_task_t;

// Logs "Use autonomous VadodoR <exe>" at Debug, starts a private daemon
// (ORV_VADODOR_EXE) on `io` and, once its public socket answers, calls `start`
// with the connected socket. The command keeps the task until its run ends;
// destroying it stops the daemon. Throws what oc_task_t::start throws.
std::shared_ptr<oc_vadodor_task_t> oc_start_autonomous_vadodor(boost::asio::io_context& io, bool debug,
                                                               std::function<void(oc_local_socket_t&&)> start);

// The explicit connection of the commands that can run autonomously: with
// `autonomous`, as above; else `start` is called at once with a socket
// connected to the daemon's public socket (oc_connect_public_socket) and no
// task is returned.
std::shared_ptr<oc_vadodor_task_t> oc_connect_daemon(boost::asio::io_context& io, bool autonomous, bool debug,
                                                     std::function<void(oc_local_socket_t&&)> start);
