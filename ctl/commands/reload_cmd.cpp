#include "ctl/commands/reload_cmd.h"

#include <signal.h>
#include <sys/socket.h>

#include <cerrno>
#include <stdexcept>

#include <boost/program_options/value_semantic.hpp>
#include <boost/signals2/connection.hpp>
#include <boost/system/system_error.hpp>

#include "common/log.h"
#include "ctl/commands/command_frame.h"

namespace po = boost::program_options;

namespace {

// The pid of the process that listens on the other end of `socket`, from the
// kernel; -1 when it cannot be read.
pid_t peer_pid(oc_local_socket_t& socket)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(socket.native_handle(), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return -1;
    return credentials.pid;
}

// The daemon's own entry. Its pid is signalled only when it is the admin
// socket's peer: a pid of 0 or -1 would signal whole process groups, and any
// other pid some process that is not the daemon.
pid_t daemon_pid(oc_local_socket_t& socket, const oc_admin_connector_t::appinfo_list_t& appinfo)
{
    for (const ox::AppInfo& entry : appinfo) {
        if (entry.app() != ox::APP_VADODOR)
            continue;
        pid_t peer = peer_pid(socket);
        if (entry.pid() <= 1 || entry.pid() != peer)
            throw std::runtime_error("Unexpected APPINFO: VadodoR pid " + std::to_string(entry.pid()) +
                                     " is not the pid of the admin socket's peer (" + std::to_string(peer) + ")");
        return entry.pid();
    }
    throw std::runtime_error("Unexpected APPINFO");
}

} // namespace

oc_reload_cmd_t::oc_reload_cmd_t() = default;

oc_reload_cmd_t::~oc_reload_cmd_t() = default;

po::options_description oc_reload_cmd_t::reload_options()
{
    auto options = oc_command_options("Send SIGHUP to VadodoR\nUsage: orvex-ctl reload\nAvailable options");
    options.add_options()("Debug,d", po::bool_switch(&debug_), "extended diagnostic output");
    return options;
}

void oc_reload_cmd_t::run(int argc, char* const* argv)
{
    po::variables_map values = oc_parse_command(reload_options(), "_argument", argc, argv, 0);
    oc_handle_help(values, reload_options(), "");
    oc_handle_debug(debug_);
    auto daemon = oc_admin_connector_t::connect(io_);
    boost::signals2::scoped_connection subscription =
        daemon->subscribe_to_appinfo([this, &daemon](const oc_admin_connector_t::appinfo_list_t& appinfo) {
            on_appinfo(*daemon, appinfo);
        });
    oc_run_loop(io_);
}

void oc_reload_cmd_t::on_appinfo(const oc_admin_connector_t& daemon,
                                 const oc_admin_connector_t::appinfo_list_t& appinfo)
{
    pid_t pid = daemon_pid(*daemon.socket(), appinfo);
    if (::kill(pid, SIGHUP) != 0)
        throw boost::system::system_error(errno, boost::system::system_category(), "kill");
    if (cf_log_t::level_ <= cf_log_t::Debug)
        cf_log(cf_log_t::Debug, "SIGHUP sent to " + std::to_string(pid));
    io_.stop();
}
