/*
 * Fills absent fields of the NSS volume scanner's configuration and derives its log and socket
 * path. Its file actions take their accepted values and fallbacks from its own table, and the
 * volume and path lists are made present even when they are empty.
 */
#include "list.pb.h"
#include "log.pb.h"
#include "nss_config.pb.h"
#include "vadodor/config/config_builder_rules.h"

namespace {
const std::string nss_ident = "orvex-nss";
}

void cf_config_builder_t::build_staging(ox::NSSConfig* config) const
{
    // The scanner's own choice of defaults: adware and dialers are only reported.
    static const file_action_t actions[] = {
        {"on_known_virus", cf_known_virus_actions, ox::FILE_ACTION_CURE},
        {"on_incurable", cf_incurable_actions, ox::FILE_ACTION_QUARANTINE},
        {"on_suspicious", cf_threat_actions, ox::FILE_ACTION_QUARANTINE},
        {"on_adware", cf_threat_actions, ox::FILE_ACTION_REPORT},
        {"on_dialers", cf_threat_actions, ox::FILE_ACTION_REPORT},
        {"on_jokes", cf_threat_actions, ox::FILE_ACTION_REPORT},
        {"on_riskware", cf_threat_actions, ox::FILE_ACTION_REPORT},
        {"on_hacktools", cf_threat_actions, ox::FILE_ACTION_REPORT},
        {"on_error", cf_threat_actions, ox::FILE_ACTION_REPORT},
    };

    const auto frame = cf_section_frame(journal_, *config);
    default_logging(config, nss_ident);
    if (!config->has_exe_path())
        config->set_exe_path("/opt/orvex/bin/orvex-nss");
    if (!config->has_start())
        config->set_start(false);
    if (!config->has_log_protocol())
        config->set_log_protocol(false);
    if (!config->has_nss_volumes_mount_dir())
        config->set_nss_volumes_mount_dir("/media/nss");
    config->mutable_protected_volumes();
    config->mutable_excluded_path();
    config->mutable_included_path();
    default_file_actions(*config, actions);

    // The third value is 0 here, as it is for the warden, while the fourth stays 8.
    default_scan_settings(*config, {30000, 8, 0, 8, 8, 500});

    actual_log(*config->mutable_actual_log(), config->log(), nss_ident);
    // The socket path is always derived from the run directory, replacing any given value.
    config->set_socket_path(run_path(".orvex.nss"));
}
