/*
 * Runs proxyscan: a path feed walks the positional paths, and each file found is sent as its own
 * request over the file checker's proxy connection. run connects to the daemon,
 * get_fcheck_callback opens the proxy with the limits, and on_opened starts the feed. Reports and
 * idleness come back through the delegate methods. report_held throttles the feed: after each send
 * and each report it passes on how many requests and bytes are outstanding, against the bound of
 * max_pending_scans requests and byte_bound bytes. The summary comes once the feed has finished
 * and the proxy is idle.
 */
#include "ctl/commands/proxyscan_cmd.h"

#include <unistd.h>

#include <csignal>
#include <stdexcept>

#include "ctl/commands/command_frame.h"
#include "common/error.h"
#include "ctl/path_feed.h"
#include "ctl/public_connector.h"

namespace po = boost::program_options;

namespace {

// Scans requested and not yet answered, paths on their way to the requests included.
const std::size_t max_pending_scans = 1024;

} // namespace

oc_proxyscan_cmd_t::oc_proxyscan_cmd_t() : signals_(io_, SIGINT, SIGTERM, SIGHUP) {}

oc_proxyscan_cmd_t::~oc_proxyscan_cmd_t() = default;

po::options_description oc_proxyscan_cmd_t::scan_options()
{
    using namespace oc_scan_options;
    auto options = oc_command_options(
        "Scan files using FileCheck proxy protocol\nUsage: orvex-ctl proxyscan <path> [options]\nAvailable options");
    add_report(options, report_);
    add_limits(options, limits_, "heuristic analysis ON, OFF");
    add_debug(options, debug_);
    return options;
}

void oc_proxyscan_cmd_t::run(int argc, char* const* argv)
{
    po::variables_map values = oc_parse_command(scan_options(), "_scan_path", argc, argv);
    oc_handle_help(values, scan_options(), "");
    oc_handle_debug(debug_);
    paths_ = oc_positional(values, "_scan_path");
    if (paths_.empty())
        throw std::runtime_error("scan path not given");
    // Created before the signal wait is armed, so on_sigterm can always write a summary.
    reporter_ = oc_make_reporter(report_);
    signals_.async_wait([this](const boost::system::error_code& error, int signal) { on_sigterm(error, signal); });
    daemon_ = oc_public_connector_t::connect(io_);
    daemon_->get_fcheck([this](const std::string& path) { get_fcheck_callback(path); });
    oc_run_loop(io_);
    // Reached only after on_idle wrote the summary and stopped the loop. The code is that of the
    // first subtree the walk could not enter.
    if (walk_status_ != ox::EC_OK)
        throw walk_status_;
}

void oc_proxyscan_cmd_t::get_fcheck_callback(const std::string& socket_path)
{
    oc_log_use_socket("FileCheck", socket_path);
    proxy_ = oc_fcheck_proxy_t::connect(io_, socket_path, *this);
    fc::ProxyOptions options;
    oc_scan_options::copy_limits(limits_, options);
    // The request passes this process's id and the limits copied from the options.
    proxy_->open_proxy(ox::APP_COMMAND_LINE_TOOL, ::getpid(), options);
}

void oc_proxyscan_cmd_t::on_opened()
{
    // Requests go out as the walk finds the files; the walk waits while many
    // of them are unanswered.
    oc_path_feed_t::consumer_t consumer;
    consumer.file = [this](const std::string& path) {
        // After each request the feed learns the new outstanding count and can pause the walk.
        proxy_->scan(path);
        report_held();
    };
    consumer.subtree_failed = [this](const std::string& path, const std::exception_ptr& why) {
        reporter_->error(path, why);
        // Every failed subtree is reported, but only the first failure's code is kept for run to
        // throw.
        if (walk_status_ == ox::EC_OK)
            walk_status_ = cf_proto_code_of(why);
    };
    consumer.finished = [this](const std::exception_ptr& failure) {
        // Rethrown inside the loop, the failure ends run with it.
        if (failure)
            std::rethrow_exception(failure);
        all_paths_submitted_ = true;
        // The proxy may already have answered everything, and then no later on_idle would come to
        // check for the end.
        on_idle();
    };
    feed_ = std::make_unique<oc_path_feed_t>(
        io_, paths_, false, oc_path_feed_t::amount_t{max_pending_scans, oc_path_feed_t::byte_bound},
        std::move(consumer));
}

void oc_proxyscan_cmd_t::on_report(const ox::ScanReport& report)
{
    // Runs before printing, so the feed sees the request as answered and can resume the walk.
    report_held();
    reporter_->report(report);
}

void oc_proxyscan_cmd_t::on_idle()
{
    // Both conditions are needed. With every request answered while the walk still runs, the proxy
    // is idle but more files may follow.
    if (!all_paths_submitted_ || !proxy_->idle())
        return;
    reporter_->summary(ox::EC_OK);
    io_.stop();
}

void oc_proxyscan_cmd_t::report_held()
{
    feed_->holding({proxy_->pending(), proxy_->held_bytes()});
}

void oc_proxyscan_cmd_t::on_sigterm(const boost::system::error_code& error, int)
{
    if (error)
        return;
    reporter_->summary(ox::EC_INTERRUPTED_BY_USER);
    throw ox::EC_INTERRUPTED_BY_USER;
}
