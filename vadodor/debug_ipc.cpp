/*
 * Decides whether IPC tracing is on: the log threshold is checked first, then debug_ipc is read
 * from the active set's Root configuration.
 */
#include "vadodor/debug_ipc.h"

#include "common/log.h"
#include "root_config.pb.h"
#include "vadodor/config/config_set.h"
#include "vadodor/config/config_store.h"
#include "vadodor/inventory.h"

bool cf_debug_ipc(cf_inventory_t& inventory)
{
    if (cf_log_t::level_ > cf_log_t::Debug)
        return false;
    const cf_config_set_t* active = inventory.config_store().active();
    // With no active set there is nothing to read, so tracing stays off.
    if (!active)
        return false;
    const auto* root = static_cast<const ox::RootConfig*>(cf_bundle_get_config(*active, ox::APP_VADODOR));
    return root && root->debug_ipc();
}
