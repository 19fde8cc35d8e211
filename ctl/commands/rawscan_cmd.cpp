#include "ctl/commands/rawscan_cmd.h"

#include <stdexcept>

#include "common/exception.h"
#include "common/log.h"
#include "ctl/commands/command_frame.h"
#include "ctl/commands/scan_options.h"
#include "ctl/env_defaults.h"
#include "ctl/rawscanner.h"
#include "ctl/se_connector.h"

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
    if (scan_engine_.empty())
        throw cf_proto_exception_t(ox::EC_NOT_IMPLEMENTED, "Autonomous mode is not available");
    start(oc_se_connector_t::connect(io_, scan_engine_));
    io_.run();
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
    rawscanner_ = std::make_shared<oc_rawscanner_t>(io_, std::move(connector), oc_make_reporter(report_), paths_);
}
