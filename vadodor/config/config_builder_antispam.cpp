/*
 * Completes the anti-spam engine's section: absent options take their defaults, including an idle
 * time of 3600000 milliseconds and an empty fixed socket path. It then derives the run-time log
 * and core path, and the start flag takes set_actual_socket's result.
 */
#include "antispam_config.pb.h"
#include "local_user.pb.h"
#include "log.pb.h"
#include "root_config.pb.h"
#include "vadodor/config/config_builder_rules.h"

namespace {
const std::string antispam_ident = "orvex-ase";
}

void cf_config_builder_t::build_staging(ox::AntispamConfig* config) const
{
    const auto frame = cf_section_frame(journal_, *config);
    default_logging(config, antispam_ident);
    if (!config->has_exe_path())
        config->set_exe_path("/opt/orvex/bin/orvex-ase");
    default_idle_time(config, 3600000);
    default_run_as_user(*config->mutable_run_as_user());
    if (!config->has_fixed_socket_path())
        config->set_fixed_socket_path("");

    actual_log(*config->mutable_actual_log(), config->log(), antispam_ident);
    config->set_core_path(root_.antispam_core_path());
    config->set_start(set_actual_socket(config, ".orvex.ase"));
}
