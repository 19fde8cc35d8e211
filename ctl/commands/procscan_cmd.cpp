/*
 * Runs the procscan command: parses its options, connects to the daemon either directly or through
 * a private autonomous daemon, asks it for the file checker's socket, then configures a
 * file-checker scan and starts it. Control moves from run to start to get_fcheck_callback, all on
 * io_. The scan's reports, threats and final status come back through the delegate methods, which
 * forward them to the reporter. The reporter exists only once the checker's socket is known, so a
 * signal before then skips the summary. The loop ends when on_finished stops io_ or when a handler
 * throws out of it.
 */
#include "ctl/commands/procscan_cmd.h"

#include <csignal>
#include <string>

#include "common/log.h"
#include "ctl/action_options.h"
#include "ctl/commands/autonomous_vadodor.h"
#include "ctl/commands/command_frame.h"
#include "ctl/commands/scan_options.h"
#include "ctl/env_defaults.h"
#include "ctl/vadodor_task.h"

namespace po = boost::program_options;

namespace {

// The limits that procscan does not offer, sent at the tool's defaults.
const std::uint32_t fixed_archive_max_level = 8;
const std::uint32_t fixed_mail_max_level = 8;
const std::uint32_t fixed_max_compression_ratio = 3000;

} // namespace

// The signal set is bound to io_, which the class declares before signals_, so the loop exists
// when the set is built. A signal that arrives before the wait is armed is queued by the set.
oc_procscan_cmd_t::oc_procscan_cmd_t() : signals_(io_, SIGINT, SIGTERM, SIGHUP) {}

oc_procscan_cmd_t::~oc_procscan_cmd_t() = default;

// Built anew on each call because run needs it twice, once to parse and once for help. Every call
// binds the options to the same member fields.
po::options_description oc_procscan_cmd_t::scan_options()
{
    using namespace oc_scan_options;
    auto options =
        oc_command_options("Scan running processes\nUsage: orvex-ctl procscan [options]\nAvailable options");
    add_autonomous(options, autonomous_);
    add_report(options, report_);
    add_scan_timeout(options, scan_timeout_);
    add_packer_max_level(options, packer_max_level_);
    add_heuristic_analysis(options, heuristic_analysis_);
    add_container_max_level(options, container_max_level_, "limit container nesting level");
    oc_add_action_options(options);
    add_debug(options, debug_);
    return options;
}

void oc_procscan_cmd_t::run(int argc, char* const* argv)
{
    // Arguments after the command word are accepted and ignored.
    po::variables_map values = oc_parse_command(scan_options(), "_scan_path", argc, argv);
    oc_handle_help(values, scan_options(), oc_env_defaults_t().autonomous_help());
    oc_handle_debug(debug_);
    // The actions are read here and handed to the file checker only once its socket is known.
    actions_ = oc_get_action_set(values);
    // start receives the connected socket. task_ keeps the private daemon of an autonomous run
    // alive for as long as the command.
    task_ = oc_connect_daemon(io_, autonomous_, debug_, [this](oc_local_socket_t&& socket) { start(std::move(socket)); });
    // Returns when on_finished stops io_, or ends with whatever a handler throws.
    oc_run_loop(io_);
}

void oc_procscan_cmd_t::start(oc_local_socket_t&& socket)
{
    daemon_ = oc_public_connector_t::create(std::move(socket));
    daemon_->get_fcheck([this](const std::string& path) { get_fcheck_callback(path); });
    // The wait is armed only after the connector exists. A signal that came earlier is delivered
    // now.
    signals_.async_wait([this](const boost::system::error_code& error, int signal) { on_sigterm(error, signal); });
}

void oc_procscan_cmd_t::get_fcheck_callback(const std::string& socket_path)
{
    oc_log_use_socket("FileCheck", socket_path);
    // Created here and not in run, which is why on_sigterm has to test it.
    reporter_ = oc_make_reporter(report_);
    fcheck_ = oc_fcheck_scan_t::connect(io_, socket_path);
    fcheck_->set_delegate(this);
    fcheck_->set_actions(actions_);
    fcheck_->set_scan_timeout(scan_timeout_);
    fcheck_->set_heuristic_analysis(heuristic_analysis_);
    fcheck_->set_packer_max_level(static_cast<std::uint32_t>(packer_max_level_));
    fcheck_->set_archive_max_level(fixed_archive_max_level);
    fcheck_->set_mail_max_level(fixed_mail_max_level);
    fcheck_->set_container_max_level(static_cast<std::uint32_t>(container_max_level_));
    fcheck_->set_max_compression_ratio(fixed_max_compression_ratio);
    daemon_->send_my_info();
    // The scan is started only after every limit and the actions are set on the checker.
    fcheck_->start_scan({}, {}, true);
}

void oc_procscan_cmd_t::on_report(const ox::ScanReport& report)
{
    reporter_->report(report);
}

void oc_procscan_cmd_t::on_threat(const ox::FileThreat& threat)
{
    reporter_->threat(threat);
}

void oc_procscan_cmd_t::on_finished(ox::ErrorCode final_status)
{
    if (cf_log_t::level_ <= cf_log_t::Debug)
        cf_log(cf_log_t::Debug, "Scan finished, final_status=" + std::to_string(final_status));
    // The summary is written before the loop stops. Only EC_NO_SCAN_ENGINE turns into a thrown
    // code; every other status lets run return normally.
    reporter_->summary(final_status);
    fcheck_->close();
    io_.stop();
    if (final_status == ox::EC_NO_SCAN_ENGINE)
        throw ox::EC_NO_SCAN_ENGINE;
}

// Disk lists play no part in a process scan.
void oc_procscan_cmd_t::on_disks(const google::protobuf::RepeatedPtrField<ox::Disk>&)
{
}

void oc_procscan_cmd_t::on_sigterm(const boost::system::error_code& error, int)
{
    // A failed or cancelled wait is not a signal.
    if (error)
        return;
    // Before the file checker answered there is nothing to sum up.
    if (reporter_)
        reporter_->summary(ox::EC_INTERRUPTED_BY_USER);
    // Thrown out of the handler, this leaves io_'s run and reaches run's caller.
    throw ox::EC_INTERRUPTED_BY_USER;
}
