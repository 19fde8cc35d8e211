#include "ctl/commands/remotescan_cmd.h"

#include <chrono>
#include <csignal>
#include <stdexcept>

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/system_error.hpp>

#include "common/error.h"
#include "common/log.h"
#include "common/name_escape.h"
#include "ctl/commands/command_frame.h"
#include "ctl/ncheck_connector.h"
#include "ctl/peer_link.h"
#include "ctl/public_connector.h"
#include "ctl/ssh_connector.h"
#include "ctl/ssh_scan.h"
#include "ctl/ssh_session_pool.h"
#include "ctl/test_duration.h"
#include "ssh/trace.h"
#include "ssh/transport_layer.h"

namespace po = boost::program_options;

namespace {

// How long a scan that ends early waits for its last words to the remote
// host (the kills of its commands, its goodbye) to leave.
constexpr std::chrono::seconds leave_limit{2};

void debug(const std::string& text)
{
    if (cf_log_t::level_ <= cf_log_t::Debug)
        cf_log(cf_log_t::Debug, text);
}

std::vector<boost::asio::ip::tcp::endpoint> resolve(boost::asio::io_context& io, const std::string& host,
                                                    std::uint16_t port)
{
    boost::asio::ip::tcp::resolver resolver(io);
    boost::system::error_code error;
    const auto results =
        resolver.resolve(host, std::to_string(port), boost::asio::ip::tcp::resolver::address_configured, error);
    if (error)
        throw boost::system::system_error(error, "resolve");
    std::vector<boost::asio::ip::tcp::endpoint> endpoints;
    for (const auto& entry : results)
        endpoints.push_back(entry.endpoint());
    return endpoints;
}

} // namespace

oc_remotescan_cmd_t::oc_remotescan_cmd_t() : signals_(io_, SIGINT, SIGTERM, SIGHUP) {}

oc_remotescan_cmd_t::~oc_remotescan_cmd_t() = default;

po::options_description oc_remotescan_cmd_t::options()
{
    using namespace oc_scan_options;
    auto options = oc_command_options(
        "Scan files on remote host\nUsage: orvex-ctl remotescan <host> <path_to_scan> [options]\nAvailable options");
    options.add_options()("Login,l", po::value<std::string>(&login_), "login name")
        ("Identity,i", po::value<std::string>(&identity_), "private key file for SSH public key auth")
        ("Port,p", po::value(&port_)->default_value({22}), "port to connect to on the remote host")
        ("UseChannels", po::value(&channels_)->default_value({5}),
         "number of SSH channels to use for scan")
        ("Password", po::value<std::string>(&password_), "plain password for SSH auth (dangerous!)");
    add_report(options, report_);
    add_unsigned_limits(options, limits_, "heuristic analysis ON, OFF");
    add_debug(options, debug_);
    return options;
}

void oc_remotescan_cmd_t::run(int argc, char* const* argv)
{
    po::variables_map values = oc_parse_command(options(), "_scan_path", argc, argv, -1, "Password");
    oc_handle_help(values, options(), "");
    oc_handle_debug(debug_);
    if (debug_) {
        ox::ssh::set_debug_levels(2);
        // Trace lines quote what the server sent: its version, its DISCONNECT and DEBUG texts.
        ox::ssh::set_debug_handler([](const std::string& line) { debug(cf_escape_name(line)); });
    }
    paths_ = oc_positional(values, "_scan_path");
    if (!paths_.empty()) {
        host_ = paths_.front();
        paths_.erase(paths_.begin());
    }
    check_arguments();

    daemon_ = oc_public_connector_t::connect(io_);
    daemon_->get_ncheck([this](const std::string& path) { ncheck_ready(path); });
    const auto endpoints = resolve(io_, host_, port_.value);
    ssh_ = std::make_unique<oc_ssh_connector_t>(io_);
    ssh_->set_host_name(host_);
    if (!login_.empty())
        ssh_->set_user_name(login_);
    if (!password_.empty())
        ssh_->set_password(password_);
    if (!identity_.empty())
        ssh_->set_identity_file(identity_);
    ssh_->open_tcp_socket(endpoints, [this](std::unique_ptr<ox::ssh::transport::transport_layer_t> transport) {
        ssh_ready(std::move(transport));
    });
    reporter_ = oc_make_reporter(report_);
    signals_.async_wait([this](const boost::system::error_code& error, int) { on_signal(error); });
    try {
        oc_run_loop(io_);
    } catch (const std::exception& failure) {
        if (cf_log_t::level_ <= cf_log_t::Error)
            cf_log(cf_log_t::Error, cf_escape_controls(cf_what(failure)));
        const ox::ErrorCode status = cf_proto_code_of(&failure);
        reporter_->summary(status);
        leave_remote_host();
        throw status;
    } catch (...) {
        // An interrupt or a peer's fault, ended as where it was thrown.
        leave_remote_host();
        throw;
    }
    if (status_ != ox::EC_OK)
        throw status_;
}

void oc_remotescan_cmd_t::check_arguments() const
{
    if (host_.empty())
        throw std::runtime_error("host for scanning not given");
    if (paths_.empty())
        throw std::runtime_error("scan path not given");
    for (const std::string& path : paths_)
        if (path != "proc" && (path.empty() || path.front() != '/'))
            throw std::runtime_error("\"" + path + "\" is not an absolute path");
    if (channels_.value == 0)
        throw std::runtime_error("must use at least one channel");
}

void oc_remotescan_cmd_t::ncheck_ready(const std::string& socket_path)
{
    oc_log_use_socket("RedIdovo", socket_path);
    daemon_->close();
    ncheck_ = oc_ncheck_connector_t::connect(io_, socket_path, false);
    nc::ScanOptions& options = ncheck_->scan_options();
    oc_scan_options::copy_limits(limits_, options);
    options.set_cure(false);
    try_start();
}

void oc_remotescan_cmd_t::ssh_ready(std::unique_ptr<ox::ssh::transport::transport_layer_t> transport)
{
    debug("ssh-connection service started");
    // The scan timeout bounds the silence of each remote command as well.
    pool_ = std::make_unique<oc_ssh_session_pool_t>(
        io_, std::move(transport), channels_.value, std::chrono::milliseconds(limits_.scan_timeout),
        oc_test_duration("ORVEX_TEST_SSH_ALIVE_INTERVAL_MS", oc_ssh_alive_interval));
    scan_ = std::make_unique<oc_ssh_scan_t>();
    try_start();
}

void oc_remotescan_cmd_t::try_start()
{
    if (!ncheck_ || !scan_ || !pool_)
        return;
    scan_->start(std::move(pool_), ncheck_, reporter_, paths_, [this](ox::ErrorCode status) { finished(status); });
}

void oc_remotescan_cmd_t::finished(ox::ErrorCode status)
{
    // The scan itself ran to its end: a given path that failed is one of its
    // errors, and the exit status once the summary is out.
    reporter_->summary(ox::EC_OK);
    status_ = status;
    boost::system::error_code error;
    signals_.cancel(error);
    if (error)
        throw boost::system::system_error(error, "cancel");
    ncheck_->socket()->close(error);
    if (error)
        throw boost::system::system_error(error, "close");
}

void oc_remotescan_cmd_t::leave_remote_host()
{
    // Before the login no command runs there.
    if (!scan_ && !pool_)
        return;
    boost::system::error_code ignored;
    signals_.cancel(ignored);
    // The scan (or the pool that it has not taken yet) kills each remote
    // command that runs, closes its channel and says goodbye.
    scan_.reset();
    pool_.reset();
    // Nothing more is wanted of the local peers: what is left to run is the
    // writing of those last words, until the connection closes.
    if (ncheck_ && ncheck_->socket())
        ncheck_->socket()->close(ignored);
    if (daemon_ && daemon_->socket())
        daemon_->socket()->close(ignored);
    io_.restart();
    const auto deadline = std::chrono::steady_clock::now() + leave_limit;
    for (;;) {
        try {
            io_.run_until(deadline);
            return;
        } catch (...) {
            // A write to a local peer closed above: the command ends with its
            // own failure, not with this one.
        }
    }
}

void oc_remotescan_cmd_t::on_signal(const boost::system::error_code& error)
{
    if (error == boost::asio::error::operation_aborted)
        return;
    reporter_->summary(ox::EC_INTERRUPTED_BY_USER);
    throw ox::EC_INTERRUPTED_BY_USER;
}
