#include <algorithm>
#include <limits>

#include "fcheck_config.pb.h"
#include "log.pb.h"
#include "root_config.pb.h"
#include "se_config.pb.h"
#include "vadodor/config/config_builder_rules.h"

namespace {

const std::string fcheck_ident = "orvex-fcheck";

// Four queued requests per scan engine worker, never fewer than 128, and never
// past what the field holds however many workers the engine is given.
std::uint32_t se_queue_size(std::uint32_t se_max_forks)
{
    const std::uint64_t size = std::max<std::uint64_t>(128, 4 * std::uint64_t{se_max_forks});
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(size, std::numeric_limits<std::uint32_t>::max()));
}

} // namespace

void cf_config_builder_t::build_staging(ox::FCheckConfig* config, const ox::SEConfig& se) const
{
    const auto frame = cf_section_frame(journal_, *config);
    default_logging(config, fcheck_ident);
    if (!config->has_exe_path())
        config->set_exe_path("/opt/orvex/bin/orvex-filecheck");
    default_idle_time(config, 30000);
    if (!config->has_debug_client_ipc())
        config->set_debug_client_ipc(false);
    if (!config->has_debug_scan())
        config->set_debug_scan(false);
    if (!config->has_debug_flow_scan())
        config->set_debug_flow_scan(false);
    if (!config->has_debug_proxy_scan())
        config->set_debug_proxy_scan(false);
    if (!config->has_debug_cache())
        config->set_debug_cache(false);
    if (!config->has_max_cache_size())
        config->set_max_cache_size(52428800);
    if (!config->has_rescan_interval())
        config->set_rescan_interval(1000);
    // The lower limit is reported as 0 but never applied: 0 turns rescans off.
    config->set_rescan_interval(
        clamp("rescan_interval", config->rescan_interval(), {0, 60000, unit_t::time}));

    actual_log(*config->mutable_actual_log(), config->log(), fcheck_ident);
    config->set_run_dir(root_.run_dir());
    config->set_se_queue_size(se_queue_size(se.max_forks()));
    config->set_var_lib_dir(root_.var_lib_dir());
}
