/*
 * Completes the central-management agent's section. Absent options take their defaults: mobile
 * mode Auto, discovery on, a fixed update platform string and IPC debugging off. The update, cache
 * and data directories are derived as subdirectories of Root's, and the public socket comes from
 * Root. Last, the INI section name of each managed application is appended to managed_sections in
 * the table's order.
 */
#include "application.pb.h"
#include "hqagent_config.pb.h"
#include "list.pb.h"
#include "log.pb.h"
#include "root_config.pb.h"
#include "vadodor/config/config_builder_rules.h"
#include "vadodor/config/config_set.h"

namespace {

const std::string hqagent_ident = "orvex-hqagent";

// The sections that a central protection server takes over, in the order the
// agent reports them.
constexpr ox::Application managed_apps[] = {
    ox::APP_VADODOR,        ox::APP_FILE_CHECK,  ox::APP_GATED,        ox::APP_LINUX_GUI,
    ox::APP_LINUX_WARDEN,   ox::APP_LINUX_FIREWALL, ox::APP_SCAN_ENGINE, ox::APP_ICAPD,
    ox::APP_SMB_WARDEN,     ox::APP_LINUX_NSS,   ox::APP_MAILD,
};

} // namespace

void cf_config_builder_t::build_staging(ox::HQAgentConfig* config) const
{
    const auto frame = cf_section_frame(journal_, *config);
    default_logging(config, hqagent_ident);
    if (!config->has_exe_path())
        config->set_exe_path("/opt/orvex/bin/orvex-hqagent");
    if (!config->has_mobile_mode())
        config->set_mobile_mode(ox::AUTO);
    if (!config->has_discovery())
        config->set_discovery(true);
    if (!config->has_update_platform())
        config->set_update_platform("unix-linux-32");
    if (!config->has_debug_ipc())
        config->set_debug_ipc(false);

    actual_log(*config->mutable_actual_log(), config->log(), hqagent_ident);
    // Update downloads and the general cache are separate subdirectories of Root's cache
    // directory.
    config->set_update_dir(cache_path("hqagent-update"));
    config->set_cache_dir(cache_path("hqagent"));
    config->set_var_lib_dir(var_lib_path("hqagent"));
    config->set_public_socket_path(root_.public_socket_path());
    // A master set carries no run-time field, so appending gives exactly these.
    for (const ox::Application app : managed_apps)
        config->mutable_managed_sections()->add_item(cf_ini_section_for_app(app));
}
