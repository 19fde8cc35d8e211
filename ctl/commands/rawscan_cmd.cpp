/*
 * Runs rawscan, which scans the given paths with a scan engine directly: through the engine socket
 * that was named, or otherwise through a private engine process it starts and connects to. start
 * configures the connector from the limits and flags. It then hands the connector to the raw
 * scanner with a reporter and the paths, and the raw scanner drives the scan on io_. After the
 * loop, a walk status other than EC_OK becomes the thrown code.
 */
#include "ctl/commands/rawscan_cmd.h"

#include <stdexcept>

#include "common/log.h"
#include "ctl/commands/command_frame.h"
#include "ctl/commands/scan_options.h"
#include "ctl/env_defaults.h"
#include "ctl/paths.h"
#include "ctl/rawscanner.h"
#include "ctl/se_connector.h"
#include "ctl/se_task.h"

namespace po = boost::program_options;

oc_rawscan_cmd_t::oc_rawscan_cmd_t() = default;

// The raw scanner goes first: it joins its producer before the loop it posts to is gone.
oc_rawscan_cmd_t::~oc_rawscan_cmd_t() = default;

po::options_description oc_rawscan_cmd_t::scan_options()
{
    using namespace oc_scan_options;
    auto options = oc_command_options(
        "Scan files using ScanEngine\nUsage: orvex-ctl rawscan <path> [options]\nAvailable options");
    add_scan_engine(options, scan_engine_);
    add_report(options, report_);
    add_limits(options, limits_);
    add_cure(options, cure_);
    add_list_clean_items(options, list_clean_items_);
    add_shell_trace(options, shell_trace_);
    add_debug(options, debug_);
    return options;
}

void oc_rawscan_cmd_t::run(int argc, char* const* argv)
{
    po::variables_map values = oc_parse_command(scan_options(), "_scan_path", argc, argv);
    oc_env_defaults_t environment;
    oc_handle_help(values, scan_options(), environment.scan_engine_help());
    oc_handle_debug(debug_);
    paths_ = oc_positional(values, "_scan_path");
    if (paths_.empty())
        throw std::runtime_error("Scan path not given");
    // Stopped, and waited for, when the run ends.
    std::shared_ptr<oc_se_task_t> task;
    // An empty engine option means no engine was named, so a private one is started and held in
    // task until run ends.
    if (scan_engine_.empty())
        task = start_autonomous_engine();
    else
        start(oc_se_connector_t::connect(io_, scan_engine_));
    oc_run_loop(io_);
    // rawscanner_ is null if start never ran, and then there is no walk status to check.
    if (rawscanner_ && rawscanner_->walk_status() != ox::EC_OK)
        throw rawscanner_->walk_status();
}

std::shared_ptr<oc_se_task_t> oc_rawscan_cmd_t::start_autonomous_engine()
{
    // The engine's executable comes from the environment defaults.
    std::string exe = oc_env_defaults_t().scan_engine_exe();
    if (cf_log_t::level_ <= cf_log_t::Debug)
        cf_log(cf_log_t::Debug, "Use autonomous ScanEngine " + oc_quoted(exe));
    auto task = std::make_shared<oc_se_task_t>(io_, exe, debug_);
    task->start();
    // Once the private engine's socket is connected, it is moved into a connector and the scan is
    // configured as for a named engine.
    task->connect(task->socket_path(), [this](std::shared_ptr<oc_local_socket_t> socket) {
        start(oc_se_connector_t::create(std::move(*socket)));
    });
    return task;
}

void oc_rawscan_cmd_t::start(std::shared_ptr<oc_se_connector_t> connector)
{
    if (cf_log_t::level_ <= cf_log_t::Debug)
        cf_log(cf_log_t::Debug, "Connected to ScanEngine");
    connector->set_scan_timeout(limits_.scan_timeout);
    // A negative level is left out, so that the engine applies its own.
    for (auto [level, set] : {std::pair{limits_.packer_max_level, &oc_se_connector_t::set_packer_max_level},
                              std::pair{limits_.archive_max_level, &oc_se_connector_t::set_archive_max_level},
                              std::pair{limits_.mail_max_level, &oc_se_connector_t::set_mail_max_level},
                              std::pair{limits_.container_max_level, &oc_se_connector_t::set_container_max_level}})
        if (level >= 0)
            ((*connector).*set)(static_cast<std::uint32_t>(level));
    connector->set_max_compression_ratio(static_cast<std::uint32_t>(limits_.max_compression_ratio));
    connector->set_heuristic_analysis(limits_.heuristic_analysis);
    connector->set_cure(cure_);
    connector->set_shell_trace(shell_trace_);
    connector->set_list_clean_items(list_clean_items_);
    // Built last, after every setting is on the connector. It takes over the connector, so nothing
    // here touches it afterwards.
    rawscanner_ = std::make_shared<oc_rawscanner_t>(io_, std::move(connector), oc_make_reporter(report_), paths_);
}
