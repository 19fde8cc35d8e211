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

    if (!config->has_scan_timeout())
        config->set_scan_timeout(30000);
    config->set_scan_timeout(clamp("scan_timeout", config->scan_timeout(),
                                   {cf_scan_timeout_min, cf_scan_timeout_max, unit_t::time}));
    if (!config->has_heuristic_analysis())
        config->set_heuristic_analysis(true);
    if (!config->has_packer_max_level())
        config->set_packer_max_level(8);
    if (!config->has_archive_max_level())
        config->set_archive_max_level(0);
    if (!config->has_mail_max_level())
        config->set_mail_max_level(8);
    if (!config->has_container_max_level())
        config->set_container_max_level(8);
    if (!config->has_max_compression_ratio())
        config->set_max_compression_ratio(500);
    limit_scan_depth(config);

    actual_log(*config->mutable_actual_log(), config->log(), nss_ident);
    config->set_socket_path(run_path(".orvex.nss"));
}
