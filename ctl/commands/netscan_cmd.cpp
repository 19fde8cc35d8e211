/*
 * Runs the netscan command on one event loop. After parsing, it asks the daemon for the network
 * checker's socket; when the answer arrives, it connects the checker with the requested limits and
 * cure setting, builds a queue over the given paths and starts one scan that feeds the reporter. A
 * signal set waits for SIGINT, SIGTERM and SIGHUP on the same loop, and stop prints an interrupted
 * summary and throws out of it. When the loop ends normally, a failed directory walk still becomes
 * the command's error.
 */
#include "ctl/commands/netscan_cmd.h"

#include <chrono>
#include <csignal>
#include <stdexcept>

#include "ctl/commands/command_frame.h"
#include "ctl/local_file_source.h"
#include "ctl/ncheck_connector.h"
#include "ctl/ncheck_queue.h"
#include "ctl/ncheck_scan.h"
#include "ctl/public_connector.h"

namespace po = boost::program_options;

oc_netscan_cmd_t::oc_netscan_cmd_t() : signals_(io_, SIGINT, SIGTERM, SIGHUP), stop_flag_({SIGINT, SIGTERM, SIGHUP})
{
}

oc_netscan_cmd_t::~oc_netscan_cmd_t() = default;

po::options_description oc_netscan_cmd_t::scan_options()
{
    using namespace oc_scan_options;
    auto options =
        oc_command_options("Scan files using RedIdovo\nUsage: orvex-ctl netscan <path> [options]\nAvailable options");
    add_report(options, report_);
    add_limits(options, limits_);
    add_cure(options, cure_);
    add_debug(options, debug_);
    return options;
}

void oc_netscan_cmd_t::run(int argc, char* const* argv)
{
    po::variables_map values = oc_parse_command(scan_options(), "_scan_path", argc, argv);
    oc_handle_help(values, scan_options(), "");
    oc_handle_debug(debug_);
    paths_ = oc_positional(values, "_scan_path");
    if (paths_.empty())
        throw std::runtime_error("scan path not given");
    daemon_ = oc_public_connector_t::connect(io_);
    daemon_->get_ncheck([this](const std::string& path) { get_ncheck_callback(path); });
    // Made before the loop runs the handlers that dereference reporter_, which are
    // get_ncheck_callback and stop.
    reporter_ = oc_make_reporter(report_);
    signals_.async_wait([this](const boost::system::error_code& error, int signal) { on_sigterm(error, signal); });
    try {
        oc_run_loop(io_);
    } catch (const oc_stopped_t&) {
        // A cure that the stop cut short: the loop has not seen the stop yet.
        stop();
    }
    // queue_ stays null when the loop ended before the checker's socket arrived, so this check
    // guards that case.
    if (queue_ && queue_->walk_status() != ox::EC_OK)
        throw queue_->walk_status();
}

void oc_netscan_cmd_t::get_ncheck_callback(const std::string& socket_path)
{
    oc_log_use_socket("RedIdovo", socket_path);
    ncheck_ = oc_ncheck_connector_t::connect(io_, socket_path, true);
    // The limits and the cure setting go into the connector's options before any scan is started
    // from it.
    nc::ScanOptions& options = ncheck_->scan_options();
    oc_scan_options::copy_limits(limits_, options);
    options.set_cure(cure_);
    daemon_->send_my_info();
    // A scan that writes files back stays inside the given trees.
    // Nothing the tool reads may hold the scan past the scan's own time.
    queue_ = std::make_shared<oc_ncheck_queue_t>(0x2000000, 0x100000, paths_,
                                                 std::make_shared<oc_local_file_source_t>(cure_),
                                                 std::chrono::milliseconds(limits_.scan_timeout));
    scans_.push_back(oc_ncheck_scan_t::start(io_, *ncheck_, *queue_, *reporter_));
}

void oc_netscan_cmd_t::on_sigterm(const boost::system::error_code& error, int)
{
    // An error means the wait was cancelled, for example when signals_ is torn down; that is not a
    // request to stop.
    if (error)
        return;
    stop();
}

void oc_netscan_cmd_t::stop()
{
    reporter_->summary(ox::EC_INTERRUPTED_BY_USER);
    throw ox::EC_INTERRUPTED_BY_USER;
}
