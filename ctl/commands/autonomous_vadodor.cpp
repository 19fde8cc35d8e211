/*
 * Connects a command to a daemon, either the system one or a private one started for this run, and
 * hands the connected socket to the command's start callback. In the autonomous case the callback
 * runs later, from the io loop, once the task's public socket has connected.
 */
#include "ctl/commands/autonomous_vadodor.h"

#include "common/log.h"
#include "ctl/commands/public_socket.h"
#include "ctl/env_defaults.h"
#include "ctl/vadodor_task.h"

std::shared_ptr<oc_vadodor_task_t> oc_start_autonomous_vadodor(boost::asio::io_context& io, bool debug,
                                                               std::function<void(oc_local_socket_t&&)> start)
{
    std::string exe = oc_env_defaults_t().vadodor_exe();
    if (cf_log_t::level_ <= cf_log_t::Debug)
        cf_log(cf_log_t::Debug, "Use autonomous VadodoR " + exe);
    auto task = std::make_shared<oc_vadodor_task_t>(io, exe, debug);
    task->start();
    // The lambda moves the socket out of the shared pointer, so start gets sole ownership of it.
    task->connect(task->public_socket_path(),
                  [start](std::shared_ptr<oc_local_socket_t> socket) { start(std::move(*socket)); });
    return task;
}

std::shared_ptr<oc_vadodor_task_t> oc_connect_daemon(boost::asio::io_context& io, bool autonomous, bool debug,
                                                     std::function<void(oc_local_socket_t&&)> start)
{
    if (autonomous)
        return oc_start_autonomous_vadodor(io, debug, std::move(start));
    start(oc_connect_public_socket(io));
    // A null task tells the caller that no private daemon exists to keep alive.
    return nullptr;
}
