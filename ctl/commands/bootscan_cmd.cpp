/*
 * Runs bootscan. Options and the device list are settled before any connection, so a bad argument
 * fails without reaching the daemon. The connection, to the system daemon or an autonomous one,
 * leads to start, which asks the daemon for the file-check socket. get_fcheck_callback then
 * configures the scan and starts it. As the scan's delegate, this object prints reports and ends
 * the loop in on_finished.
 */
#include "ctl/commands/bootscan_cmd.h"

#include <stdexcept>

#include <boost/algorithm/string/predicate.hpp>

#include "ctl/commands/autonomous_vadodor.h"
#include "ctl/commands/command_frame.h"
#include "ctl/commands/scan_options.h"
#include "ctl/env_defaults.h"
#include "ctl/paths.h"
#include "ctl/vadodor_task.h"

namespace po = boost::program_options;

oc_bootscan_cmd_t::oc_bootscan_cmd_t() = default;

oc_bootscan_cmd_t::~oc_bootscan_cmd_t() = default;

po::options_description oc_bootscan_cmd_t::scan_options()
{
    using namespace oc_scan_options;
    auto options = oc_command_options(
        "Scan disk device boot record\nUsage: orvex-ctl bootscan <block_device> | ALL [options]\nAvailable options");
    add_autonomous(options, autonomous_);
    add_report(options, report_);
    add_scan_timeout(options, scan_timeout_);
    add_heuristic_analysis(options, heuristic_analysis_);
    add_cure(options, cure_, "cure infected boot record");
    add_shell_trace(options, shell_trace_);
    add_debug(options, debug_);
    return options;
}

void oc_bootscan_cmd_t::run(int argc, char* const* argv)
{
    po::variables_map values = oc_parse_command(scan_options(), "_dev_path", argc, argv);
    oc_handle_help(values, scan_options(), oc_env_defaults_t().autonomous_help());
    oc_handle_debug(debug_);
    // The devices are resolved before connecting, so a device-list error throws before any socket
    // is opened.
    devices_ = device_list(oc_positional(values, "_dev_path"));
    task_ = oc_connect_daemon(io_, autonomous_, debug_, [this](oc_local_socket_t&& socket) { start(std::move(socket)); });
    oc_run_loop(io_);
}

std::vector<std::string> oc_bootscan_cmd_t::device_list(const std::vector<std::string>& arguments)
{
    std::vector<std::string> devices;
    for (const std::string& argument : arguments) {
        // ALL is matched in any case. It must stand alone: "all" gives {"*"}, while "/dev/sda ALL"
        // throws even though /dev/sda was already pushed.
        if (boost::iequals(argument, "ALL")) {
            if (arguments.size() != 1)
                throw std::runtime_error("ALL must be the only value");
            return {"*"};
        }
        devices.push_back(oc_absolute_path(argument));
    }
    // Reached only when no positional argument was given.
    if (devices.empty())
        throw std::runtime_error("Device path not given");
    return devices;
}

void oc_bootscan_cmd_t::start(oc_local_socket_t&& socket)
{
    daemon_ = oc_public_connector_t::create(std::move(socket));
    daemon_->get_fcheck([this](const std::string& path) { get_fcheck_callback(path); });
}

void oc_bootscan_cmd_t::get_fcheck_callback(const std::string& socket_path)
{
    oc_log_use_socket("FileCheck", socket_path);
    fc::ActionSet actions;
    actions.set_cure_boot(cure_);
    // The reporter is created before the scan starts, so on_report and on_finished always have
    // one.
    reporter_ = oc_make_reporter(report_);
    fcheck_ = oc_fcheck_scan_t::connect(io_, socket_path);
    // The delegate is set before start_scan, so the scan's callbacks reach this object.
    fcheck_->set_delegate(this);
    // A boot record has no levels or ratios, and cure is its only action.
    fcheck_->set_actions(actions);
    fcheck_->set_scan_timeout(scan_timeout_);
    fcheck_->set_heuristic_analysis(heuristic_analysis_);
    fcheck_->set_shell_trace(shell_trace_);
    daemon_->send_my_info();
    fcheck_->start_scan({}, devices_, false);
}

void oc_bootscan_cmd_t::on_report(const ox::ScanReport& report)
{
    reporter_->report(report);
}

void oc_bootscan_cmd_t::on_threat(const ox::FileThreat& threat)
{
    reporter_->report(threat.report());
}

void oc_bootscan_cmd_t::on_finished(ox::ErrorCode final_status)
{
    // The summary is printed for every final status. The loop is stopped before any throw.
    reporter_->summary(final_status);
    io_.stop();
    // Only EC_NO_SCAN_ENGINE is thrown, as a bare code, out of the running loop, so run does not
    // return normally in that case.
    if (final_status == ox::EC_NO_SCAN_ENGINE)
        throw ox::EC_NO_SCAN_ENGINE;
}

// The disk list is ignored, because the devices come from the command line.
void oc_bootscan_cmd_t::on_disks(const google::protobuf::RepeatedPtrField<ox::Disk>&)
{
}
