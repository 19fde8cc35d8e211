/*
 * Fills the SMB monitor's configuration with defaults, including the file actions of each share,
 * and derives its log and var-lib directory. File actions are resolved twice with the same table
 * shape: first the daemon-wide options against a local defaults message, then each share against
 * the finished daemon-wide config. Each share is handled inside the Share and tag journal
 * sections, then takes its remaining unset fields from the daemon-wide config and has its scan
 * settings limited.
 */
#include <vector>

#include "common/lex_key.h"
#include "list.pb.h"
#include "log.pb.h"
#include "smb_warden_config.pb.h"
#include "vadodor/config/config_builder_rules.h"
#include "vadodor/config/inherit_fields.h"

namespace {

const std::string smb_ident = "orvex-smbwarden-daemon";

// Cure only for known viruses; Pass neither for them nor for incurable objects.
constexpr int known_virus_actions[] = {ox::SMB_BLOCK, ox::SMB_CURE, ox::SMB_QUARANTINE,
                                       ox::SMB_DELETE};
constexpr int incurable_actions[] = {ox::SMB_BLOCK, ox::SMB_QUARANTINE, ox::SMB_DELETE};
constexpr int threat_actions[] = {ox::SMB_PASS, ox::SMB_BLOCK, ox::SMB_QUARANTINE,
                                  ox::SMB_DELETE};

} // namespace

void cf_config_builder_t::build_staging(ox::SMBWardenConfig* config) const
{
    // The actions in option order; a share's replacement is its section's value.
    auto actions = [](const ox::SMBWardenConfig& fallbacks) {
        // The vector is built on each call because the fallbacks come from the message passed in;
        // its spans refer to the namespace-scope tables, which outlive it.
        return std::vector<file_action_t>{
            {"on_known_virus", known_virus_actions, fallbacks.on_known_virus()},
            {"on_incurable", incurable_actions, fallbacks.on_incurable()},
            {"on_suspicious", threat_actions, fallbacks.on_suspicious()},
            {"on_adware", threat_actions, fallbacks.on_adware()},
            {"on_dialers", threat_actions, fallbacks.on_dialers()},
            {"on_jokes", threat_actions, fallbacks.on_jokes()},
            {"on_riskware", threat_actions, fallbacks.on_riskware()},
            {"on_hacktools", threat_actions, fallbacks.on_hacktools()},
        };
    };
    // This local message only carries the daemon-wide fallbacks into actions(); it is never merged
    // into config.
    ox::SMBWardenConfig defaults;
    defaults.set_on_known_virus(ox::SMB_CURE);
    defaults.set_on_incurable(ox::SMB_QUARANTINE);
    defaults.set_on_suspicious(ox::SMB_QUARANTINE);
    // The loop goes through pointers to members, giving the five lesser threat kinds Pass as their
    // fallback.
    for (const auto setter : {&ox::SMBWardenConfig::set_on_adware, &ox::SMBWardenConfig::set_on_dialers,
                              &ox::SMBWardenConfig::set_on_jokes, &ox::SMBWardenConfig::set_on_riskware,
                              &ox::SMBWardenConfig::set_on_hacktools})
        (defaults.*setter)(ox::SMB_PASS);

    const auto frame = cf_section_frame(journal_, *config);
    default_logging(config, smb_ident);
    if (!config->has_exe_path())
        config->set_exe_path("/opt/orvex/bin/orvex-smbwarden-daemon");
    if (!config->has_start())
        config->set_start(false);
    config->mutable_excluded_path();
    config->mutable_included_path();
    if (!config->has_alert_files())
        config->set_alert_files(true);
    default_file_actions(*config, actions(defaults));
    if (!config->has_block_on_error())
        config->set_block_on_error(true);
    default_scan_settings(*config, {30000, 8, 0, 8, 8, 500});

    if (config->has_share()) {
        const cf_journal_section_t shares(journal_, "Share");
        for (ox::SMBShareConfig& share : *config->mutable_share()->mutable_item()) {
            const cf_journal_section_t tag(journal_, cf_lex_camel_case(share.tag()));
            // This uses *config after its own actions were filled above, so a share's on_adware
            // value that is not accepted is replaced by the daemon-wide on_adware.
            default_file_actions(share, actions(*config));
            // Inheritance runs after the share's actions are set, so it only fills fields that are
            // still unset.
            cf_inherit_unset_fields(share, *config);
            // Limits are applied after inheritance, so inherited values are limited too.
            limit_scan_settings(share);
        }
    }
    // The share list is made present even when no share was given.
    config->mutable_share();
    if (!config->has_smb_socket_path())
        config->set_smb_socket_path("var/run/.orvex.smb_warden_vfs");
    if (!config->has_samba_chroot_dir())
        config->set_samba_chroot_dir("");
    if (!config->has_action_delay())
        config->set_action_delay(86400000);
    if (!config->has_max_cache_size())
        config->set_max_cache_size(10485760);

    actual_log(*config->mutable_actual_log(), config->log(), smb_ident);
    // The var-lib directory is always derived, overwriting any given value.
    config->set_var_lib_dir(var_lib_path("smb_warden"));
}
