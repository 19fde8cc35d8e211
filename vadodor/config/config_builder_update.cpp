/*
 * Fills unset options of the updater's configuration with defaults, holds its timing options to
 * fixed bounds through clamp_field, and then overwrites run-time paths taken from root_ and the
 * cache directory. Each timing option is defaulted before it is clamped, so clamp_field always has
 * a value to check. The base, version, wcb and antispam update sources each get an on/off switch
 * and their VLS paths.
 */
#include "list.pb.h"
#include "local_user.pb.h"
#include "log.pb.h"
#include "proxy.pb.h"
#include "root_config.pb.h"
#include "update_config.pb.h"
#include "vadodor/config/config_builder_rules.h"

namespace {
const std::string update_ident = "orvex-update";
}

void cf_config_builder_t::build_staging(ox::UpdateConfig* config) const
{
    const auto frame = cf_section_frame(journal_, *config);
    default_logging(config, update_ident);
    if (!config->has_exe_path())
        config->set_exe_path("/opt/orvex/bin/orvex-update");
    default_run_as_user(*config->mutable_run_as_user());

    // Defaulting first means the clamp below sees 1800000 when the option is unset, which already
    // lies between the bounds 900000 and 31536000000.
    if (!config->has_update_interval())
        config->set_update_interval(1800000);
    // 0 turns scheduled updates off and is no interval to hold to the range.
    if (config->update_interval() != 0)
        clamp_field(*config, "update_interval", {900000, 31536000000, unit_t::time});
    if (!config->has_network_timeout())
        config->set_network_timeout(60000);
    // Unlike update_interval, no value is exempt here: a network_timeout of 0 goes to clamp_field
    // like any other.
    clamp_field(*config, "network_timeout", {5000, 3600000, unit_t::time});
    if (!config->has_retry_interval())
        config->set_retry_interval(180000);
    clamp_field(*config, "retry_interval", {60000, 1800000, unit_t::time});
    // max_retries gets no bounds, so any value given is kept.
    if (!config->has_max_retries())
        config->set_max_retries(3);

    if (!config->has_proxy())
        config->mutable_proxy()->set_type(ox::Proxy::PROXY_TYPE_NONE);
    // Only an absent list gets the default entry; a list that is present but empty stays empty.
    if (!config->has_excluded_files())
        config->mutable_excluded_files()->add_item("orvex32.lst");
    if (!config->has_base_update_enabled())
        config->set_base_update_enabled(true);
    if (!config->has_base_vls_path())
        config->set_base_vls_path("/var/opt/orvex/vls/bases/update.vls");
    if (!config->has_base_custom_vls_path())
        config->set_base_custom_vls_path("/var/opt/orvex/vls/bases/custom.vls");
    if (!config->has_version_update_enabled())
        config->set_version_update_enabled(true);
    if (!config->has_version_vls_path())
        config->set_version_vls_path("/var/opt/orvex/vls/version/update.vls");
    if (!config->has_wcb_update_enabled())
        config->set_wcb_update_enabled(true);
    if (!config->has_wcb_vls_path())
        config->set_wcb_vls_path("/var/opt/orvex/vls/wcb/update.vls");
    if (!config->has_wcb_custom_vls_path())
        config->set_wcb_custom_vls_path("/var/opt/orvex/vls/wcb/custom.vls");
    if (!config->has_antispam_update_enabled())
        config->set_antispam_update_enabled(true);
    if (!config->has_antispam_vls_path())
        config->set_antispam_vls_path("/var/opt/orvex/vls/antispam/update.vls");
    if (!config->has_antispam_custom_vls_path())
        config->set_antispam_custom_vls_path("/var/opt/orvex/vls/antispam/custom.vls");
    if (!config->has_max_backups())
        config->set_max_backups(0);
    if (!config->has_backup_dir())
        config->set_backup_dir("/var/opt/orvex/backup");

    // From here on, fields are overwritten on every build rather than defaulted, so values given
    // for them do not survive.
    actual_log(*config->mutable_actual_log(), config->log(), update_ident);
    config->set_update_dir(cache_path("update"));
    config->set_core_engine_path(root_.core_engine_path());
    config->set_virus_base_dir(root_.virus_base_dir());
    config->set_version_dir(root_.version_dir());
    config->set_wcb_dir(root_.wcb_dir());
    config->set_antispam_core_path(root_.antispam_core_path());
    // The antispam core library name is fixed, while its directory comes from root_.
    config->set_antispam_core("libvaderetrolx.so");
}
