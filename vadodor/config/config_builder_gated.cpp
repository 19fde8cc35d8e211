/*
 * Completes the gateway section: absent options take their defaults, including a CA path chosen
 * for the running distribution. Then the run-time fields are copied or derived from Root,
 * including wcb_dir, the cloud switch, a gated data directory and a client socket in the run
 * directory.
 */
#include "common/distrib.h"
#include "gated_config.pb.h"
#include "local_user.pb.h"
#include "log.pb.h"
#include "root_config.pb.h"
#include "vadodor/config/ca_path.h"
#include "vadodor/config/config_builder_rules.h"

namespace {
const std::string gated_ident = "orvex-gated";
}

void cf_config_builder_t::build_staging(ox::GateDConfig* config) const
{
    const auto frame = cf_section_frame(journal_, *config);
    default_logging(config, gated_ident);
    if (!config->has_exe_path())
        config->set_exe_path("/opt/orvex/bin/orvex-gated");
    default_run_as_user(*config->mutable_run_as_user());
    default_idle_time(config, 30000);
    if (!config->has_templates_dir())
        config->set_templates_dir("/var/opt/orvex/templates/gated");
    if (!config->has_ca_path()) {
        // On macOS the gateway uses the system's keychain and takes no path.
        const ox::DistribId distrib = cf_distrib_id();
        // A CA path fixed for this distribution wins over the OpenSSL default.
        if (const auto fixed = cf_distrib_ca_path(distrib))
            config->set_ca_path(*fixed);
        else if (distrib != ox::DI_MAC_OS_X && distrib != ox::DI_MAC_OS_X_SERVER)
            config->set_ca_path(cf_openssl_ca_path());
    }
    if (!config->has_debug_socket_path())
        config->set_debug_socket_path("");

    actual_log(*config->mutable_actual_log(), config->log(), gated_ident);
    config->set_wcb_dir(root_.wcb_dir());
    // Each component's data sits in its own subdirectory of Root's var_lib directory.
    config->set_var_lib_dir(var_lib_path("gated"));
    config->set_distrib_id(cf_distrib_id());
    config->set_use_cloud(root_.use_cloud());
    config->set_client_socket_path(run_path(".orvex.gated"));
}
