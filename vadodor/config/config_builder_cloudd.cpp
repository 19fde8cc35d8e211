/*
 * Completes the cloud service section. Absent options take their defaults, and the cache
 * directory, client socket and distribution identity are derived. An empty fixed socket path means
 * the client socket goes in Root's run directory and start stays false.
 */
#include "cloudd_config.pb.h"
#include "common/distrib.h"
#include "local_user.pb.h"
#include "log.pb.h"
#include "root_config.pb.h"
#include "vadodor/config/config_builder_rules.h"

namespace {
const std::string cloudd_ident = "orvex-cloudd";
}

void cf_config_builder_t::build_staging(ox::CloudDConfig* config) const
{
    const auto frame = cf_section_frame(journal_, *config);
    default_logging(config, cloudd_ident);
    if (!config->has_exe_path())
        config->set_exe_path("/opt/orvex/bin/orvex-cloudd");
    default_run_as_user(*config->mutable_run_as_user());
    default_idle_time(config, 30000);
    if (!config->has_fixed_socket_path())
        config->set_fixed_socket_path("");
    if (!config->has_persistent_cache())
        config->set_persistent_cache(false);
    if (!config->has_debug_sdk())
        config->set_debug_sdk(false);

    actual_log(*config->mutable_actual_log(), config->log(), cloudd_ident);
    // The cache is a cloudd subdirectory of Root's cache directory.
    config->set_cache_dir(cache_path("cloudd"));
    // A fixed socket makes the service permanent; otherwise it runs on demand.
    const bool fixed = !config->fixed_socket_path().empty();
    config->set_client_socket_path(fixed ? config->fixed_socket_path() : run_path(".orvex.cloudd"));
    config->set_distrib_id(cf_distrib_id());
    config->set_distrib_release(cf_distrib_version());
    config->set_start(fixed);
}
