#include "vadodor/tasks/switch_cmd.h"

ox::AppConfig cf_master_app_config(const cf_config_store_t& store, ox::Application app)
{
    ox::AppConfig config;
    // Without a master set, or without an entry for the app, the result is an empty config that
    // carries only `app`.
    if (store.master() && cf_bundle_get_config(*store.master(), app))
        cf_bundle_to_app_config(*store.master(), config, app);
    config.set_app(app);
    return config;
}

void cf_require_installed(const cf_config_store_t& store, ox::Application app)
{
    if (!store.installation() || !store.installation()->is_installed(app))
        cf_throw_ipc_error(ox::EC_NOT_INSTALLED);
}

void cf_require_automatic_divert(const cf_config_store_t& store)
{
    // With no active set, or no firewall entry in it, the check passes.
    const auto* firewall = store.active() ? cf_bundle_get_config(*store.active(), ox::APP_LINUX_FIREWALL) : nullptr;
    if (firewall && static_cast<const ox::LinuxFirewallConfig*>(firewall)->output_divert().type() ==
                        ox::OutputDivert::MANUAL)
        cf_throw_ipc_error(ox::EC_INVALID_STATE);
}
